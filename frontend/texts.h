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

// Names for screen readers, where the visible text is not enough.
inline constexpr char NAME_TITLE[] = "文字";
inline constexpr char NAME_WIDTH[] = "幅";
inline constexpr char NAME_HEIGHT[] = "高さ";
inline constexpr char NAME_PREVIEW[] = "プレビュー";
inline constexpr char NAME_WIDTH_UP[] = "幅を増やす";
inline constexpr char NAME_WIDTH_DOWN[] = "幅を減らす";
inline constexpr char NAME_HEIGHT_UP[] = "高さを増やす";
inline constexpr char NAME_HEIGHT_DOWN[] = "高さを減らす";

inline constexpr char INITIAL_TITLE[] = "カヴロの敵はカヴロ";

inline constexpr char BAD_RANGE[] = "値の範囲が不正です。";
inline constexpr char BAD_TITLE[] = "入力された文字が不正です。";
inline constexpr char SAVE_FAILED[] = "ファイルを保存できませんでした。";  // followed by the path and the reason
inline constexpr char NO_FOLDER[] = "保存先のフォルダがありません。既にあるフォルダを選んでください。";  // then the folder

// At start. %1 is the working folder.
inline constexpr char FOLDER_READ_ONLY[] =
    "作業フォルダ %1 に書き込めません。動画を作るには、書き込めるフォルダで kavromail を起動してください。";
inline constexpr char NO_JAPANESE_FONT[] =
    "日本語のフォントが見つかりません。日本語の明朝体フォント（Debian ではパッケージ fonts-ipafont-mincho）を"
    "インストールしてから、kavromail を起動し直してください。";

// When the renderer fails. %1 is the working folder; the renderer's own line follows as the detail.
inline constexpr char RENDER_FONT[] =
    "フォント msmincho.ttc が作業フォルダ %1 にないか、使えません。日本語の明朝体フォント（Debian ではパッケージ "
    "fonts-ipafont-mincho）をインストールし、msmincho.ttc を消してから kavromail を起動し直してください。";
inline constexpr char RENDER_TITLE[] =
    "この文字では動画を作れません。描ける文字を 1 文字以上 99 文字以下で入力してください。";
inline constexpr char RENDER_CLIPS[] =
    "効果音 %2 が作業フォルダ %1 にないか、使えません。kavromail と一緒に配られた %2 を元に戻してください。";
inline constexpr char RENDER_SIZE[] = "この大きさの動画は作れません。幅 160～640、高さ 120～480 で指定してください。";
inline constexpr char RENDER_OPEN[] =
    "動画ファイル temp.avi を作業フォルダ %1 に作れません。書き込めるフォルダで kavromail を起動してください。";
inline constexpr char RENDER_WRITE[] =
    "動画ファイル temp.avi を書き終えられませんでした。ディスクの空きを確かめるか、別のフォルダで kavromail "
    "を起動してください。";
inline constexpr char RENDER_OTHER[] = "動画を作れませんでした。";
inline constexpr char RENDER_NOT_STARTED[] =
    "動画を作るプログラム kavroavi2 を起動できませんでした。kavromail と同じフォルダに kavroavi2 "
    "があるか確かめてください。";
inline constexpr char DETAIL[] = "詳細: %1";
inline constexpr char AND[] = "と";  // joins two file names

inline constexpr char SAVE_DIALOG_CAPTION[] = "名前を付けて保存";
inline constexpr char SAVE_NAME[] = "sample.avi";
inline constexpr char SAVE_SUFFIX[] = "avi";
inline constexpr char FILTER_AVI[] = "AVIファイル(*.avi)";
inline constexpr char FILTER_ALL[] = "すべてのファイル(*.*)";

}  // namespace texts
