// Every text the user sees, in one place (UTF-8).
#pragma once

namespace texts {

inline constexpr char CAPTION[] = "Kavro Video Maker";
inline constexpr char APP_NAME[] = "kavromail";  // message box caption: the program's file name

inline constexpr char LABEL_TITLE[] = "文字:";
inline constexpr char LABEL_WIDTH[] = "幅:";
inline constexpr char LABEL_HEIGHT[] = "高さ:";
inline constexpr char MAKE[] = "作成";
inline constexpr char PLAY[] = "再生";
inline constexpr char CLOSE[] = "閉じる";
inline constexpr char SAVE[] = "保存";

inline constexpr char INITIAL_TITLE[] = "カヴロの敵はカヴロ";

inline constexpr char BAD_RANGE[] = "値の範囲が不正です。";
inline constexpr char BAD_TITLE[] = "入力された文字が不正です。";
inline constexpr char ERROR[] = "エラー";
inline constexpr char SAVE_FAILED[] = "ファイルを保存できませんでした。";  // followed by the path

inline constexpr char SAVE_DIALOG_CAPTION[] = "名前を付けて保存";
inline constexpr char SAVE_NAME[] = "sample.avi";
inline constexpr char SAVE_SUFFIX[] = "avi";
inline constexpr char FILTER_AVI[] = "AVIファイル(*.avi)";
inline constexpr char FILTER_ALL[] = "すべてのファイル(*.*)";

}  // namespace texts
