#include "dialog_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

int read_field_int(const QString& text)
{
    int value = 0;
    return parse_field_int(text, value) ? value : 0;
}

bool parse_field_int(const QString& text, int& result)
{
    const QString t = text.trimmed();
    int i = 0;
    const bool negative = i < t.size() && t[i] == QLatin1Char('-');
    if (negative)
        ++i;
    if (i == t.size())
        return false;
    long long value = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
        if (value > 1LL + INT_MAX)
            return false;
    }
    value = negative ? -value : value;
    if (value < INT_MIN || value > INT_MAX)
        return false;
    result = static_cast<int>(value);
    return true;
}

// Computed wide: a typed 2147483647 must not overflow; a clamped result is
// refused by Make's range check just as well.
int height_for_width(int width)
{
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(width) / 4 * 3, INT_MIN, INT_MAX));
}

int width_for_height(int height)
{
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(height) / 3 * 4, INT_MIN, INT_MAX));
}

namespace {

struct Converter {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    ~Converter()
    {
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }
    bool convert(const QByteArray& utf8, std::string& out) const
    {
        out.clear();
        if (cd == reinterpret_cast<iconv_t>(-1))
            return false;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        std::vector<char> in(utf8.begin(), utf8.end());
        std::vector<char> buffer(in.size() * 2 + 16);  // CP932 never takes more than UTF-8's bytes
        char* src = in.data();
        std::size_t src_left = in.size();
        char* dst = buffer.data();
        std::size_t dst_left = buffer.size();
        if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1))
            return false;
        out.assign(buffer.data(), buffer.size() - dst_left);
        return true;
    }
};

}  // namespace

bool to_cp932(const QString& text, std::string& bytes)
{
    const Converter converter;
    return converter.convert(text.toUtf8(), bytes);
}

QString cut_to_cp932_bytes(const QString& text, int max_bytes)
{
    const Converter converter;
    int used = 0;
    std::string bytes;
    for (int i = 0; i < text.size();) {
        const int n = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const int cost = converter.convert(text.mid(i, n).toUtf8(), bytes) ? static_cast<int>(bytes.size()) : 2;
        if (used + cost > max_bytes)
            return text.left(i);
        used += cost;
        i += n;
    }
    return text;
}
