/*
 * Steps a number field from two arrow buttons or the Up and Down keys, which an event filter on
 * the field catches. Both ways end in step, which reads the field's text, clamps the sum and
 * writes it back. The field needs its geometry and text before construction, which takes both
 * over.
 */
#include "up_down.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

#include "dialog_text.h"

UpDown::UpDown(QLineEdit* buddy, int minimum, int maximum, int width, QWidget* parent)
    : QWidget(parent),
      m_buddy(buddy),
      m_up(new QToolButton(this)),
      m_down(new QToolButton(this)),
      m_minimum(minimum),
      m_maximum(maximum),
      m_position(std::clamp(read_field_int(buddy->text()), minimum, maximum))
{
    for (QToolButton* button : {m_up, m_down}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
    }
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    connect(m_up, &QToolButton::clicked, this, &UpDown::stepUp);
    connect(m_down, &QToolButton::clicked, this, &UpDown::stepDown);

    const QRect field = buddy->geometry();
    buddy->setGeometry(field.x(), field.y(), field.width() - width, field.height());
    // With a field at x 10, 60 wide, and a width of 16, the field keeps 10 to 53 and the arrows
    // start at 69 + 1 - 16 = 54.
    setGeometry(field.right() + 1 - width, field.y(), width, field.height());
    buddy->installEventFilter(this);
}

void UpDown::step(int delta)
{
    int base = m_position;
    const bool number = parse_field_int(m_buddy->text(), base);
    // Added as long long, so a typed number near the int limit cannot overflow before it is
    // clamped.
    m_position = static_cast<int>(std::clamp<long long>(static_cast<long long>(base) + delta, m_minimum, m_maximum));
    // At a bound the field is not written, so nothing is reported: the other
    // field's coupled size stays as the user left it.
    if (number && m_position == base)
        return;
    m_buddy->setText(QString::number(m_position));
}

void UpDown::setAccessibleNames(const QString& up, const QString& down)
{
    m_up->setAccessibleName(up);
    m_down->setAccessibleName(down);
}

void UpDown::stepUp() { step(+1); }
void UpDown::stepDown() { step(-1); }

bool UpDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_buddy && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            step(key == Qt::Key_Up ? +1 : -1);
            // Consumed, so the field does not act on the key as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UpDown::resizeEvent(QResizeEvent*)
{
    const int half = height() / 2;
    m_up->setGeometry(0, 0, width(), half);
    // The lower arrow takes the odd pixel: a height of 21 gives 10 and 11.
    m_down->setGeometry(0, half, width(), height() - half);
}
