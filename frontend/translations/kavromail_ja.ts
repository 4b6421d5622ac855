<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>about</name>
    <message>
        <source>About %1</source>
        <translation>%1 について</translation>
    </message>
    <message>
        <source>Makes a title movie from a line of text.</source>
        <translation>一行の文字から短いタイトルムービーを作ります。</translation>
    </message>
    <message>
        <source>Released under the MIT licence.</source>
        <translation>MIT ライセンスで公開しています。</translation>
    </message>
    <message>
        <source>Built on these libraries, each under its own licence:</source>
        <translation>使用しているライブラリ（それぞれのライセンスに従います）:</translation>
    </message>
    <message>
        <source>&amp;About %1</source>
        <translation>%1 について(&amp;A)</translation>
    </message>
</context>
<context>
    <name>kavromail</name>
    <message>
        <source>Kavro Video Maker</source>
        <translation>カヴロ ビデオメーカー</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>文字</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>幅</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>高さ</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>プレビュー</translation>
    </message>
    <message>
        <source>Increase width</source>
        <translation>幅を増やす</translation>
    </message>
    <message>
        <source>Decrease width</source>
        <translation>幅を減らす</translation>
    </message>
    <message>
        <source>Increase height</source>
        <translation>高さを増やす</translation>
    </message>
    <message>
        <source>Decrease height</source>
        <translation>高さを減らす</translation>
    </message>
    <message>
        <source>The size is out of range.</source>
        <translation>値の範囲が不正です。</translation>
    </message>
    <message>
        <source>This title cannot be made into a movie.</source>
        <translation>入力された文字が不正です。</translation>
    </message>
    <message>
        <source>The file could not be saved.</source>
        <translation>ファイルを保存できませんでした。</translation>
    </message>
    <message>
        <source>There is no space left on the disk.</source>
        <translation>ディスクに空きがありません。</translation>
    </message>
    <message>
        <source>You have no permission to write there.</source>
        <translation>そこに書き込む権限がありません。</translation>
    </message>
    <message>
        <source>The disk is read-only.</source>
        <translation>ディスクが読み取り専用です。</translation>
    </message>
    <message>
        <source>The folder to save in does not exist. Choose an existing folder.</source>
        <translation>保存先のフォルダがありません。既にあるフォルダを選んでください。</translation>
    </message>
    <message>
        <source>Cannot write to the working folder %1. To make movies, start kavromail in a folder you can write to.</source>
        <translation>作業フォルダ %1 に書き込めません。動画を作るには、書き込めるフォルダで kavromail を起動してください。</translation>
    </message>
    <message>
        <source>No Japanese font was found. Install a Japanese Mincho font (on Debian, the package fonts-ipafont-mincho), then start kavromail again.</source>
        <translation>日本語のフォントが見つかりません。日本語の明朝体フォント（Debian ではパッケージ fonts-ipafont-mincho）をインストールしてから、kavromail を起動し直してください。</translation>
    </message>
    <message>
        <source>%1 is not a plain file, so it cannot be used. Remove it or put a file in its place.</source>
        <translation>%1 は普通のファイルではないため、使えません。消すか、ファイルに置き換えてください。</translation>
    </message>
    <message>
        <source>The font %2 in the working folder %1 is missing or cannot be used. Install a Japanese Mincho font (on Debian, the package fonts-ipafont-mincho), delete %2 and start kavromail again.</source>
        <translation>フォント %2 が作業フォルダ %1 にないか、使えません。日本語の明朝体フォント（Debian ではパッケージ fonts-ipafont-mincho）をインストールし、%2 を消してから kavromail を起動し直してください。</translation>
    </message>
    <message>
        <source>The font %1 cannot be used. Install a Japanese Mincho font (on Debian, the package fonts-ipafont-mincho), then start kavromail again.</source>
        <translation>フォント %1 を使えません。日本語の明朝体フォント（Debian ではパッケージ fonts-ipafont-mincho）をインストールしてから、kavromail を起動し直してください。</translation>
    </message>
    <message>
        <source>The renderer could not make a movie of this title. Enter 1 to %1 characters that can be drawn.</source>
        <translation>この文字では動画を作れません。描ける文字を 1 文字以上 %1 文字以下で入力してください。</translation>
    </message>
    <message>
        <source>The sound %2 in the working folder %1 is missing or cannot be used. Put back the %2 that came with kavromail.</source>
        <translation>効果音 %2 が作業フォルダ %1 にないか、使えません。kavromail と一緒に配られた %2 を元に戻してください。</translation>
    </message>
    <message>
        <source>The installed sound %1 cannot be used. Install kavro again.</source>
        <translation>インストールされた効果音 %1 を使えません。kavro をインストールし直してください。</translation>
    </message>
    <message>
        <source>A movie of this size cannot be made. Choose a width of %1 to %2 and a height of %3 to %4.</source>
        <translation>この大きさの動画は作れません。幅 %1～%2、高さ %3～%4 で指定してください。</translation>
    </message>
    <message>
        <source>The movie file %2 cannot be made in the working folder %1. Start kavromail in a folder you can write to.</source>
        <translation>動画ファイル %2 を作業フォルダ %1 に作れません。書き込めるフォルダで kavromail を起動してください。</translation>
    </message>
    <message>
        <source>The movie file %1 could not be written to the end. Check the free space on the disk, or start kavromail in another folder.</source>
        <translation>動画ファイル %1 を書き終えられませんでした。ディスクの空きを確かめるか、別のフォルダで kavromail を起動してください。</translation>
    </message>
    <message>
        <source>There was not enough memory to make the movie. Close other programs or choose a smaller size, then press Make again.</source>
        <translation>動画を作るためのメモリが足りませんでした。ほかのプログラムを閉じるか、小さいサイズを選んでから、もう一度「作成」を押してください。</translation>
    </message>
    <message>
        <source>The movie could not be made.</source>
        <translation>動画を作れませんでした。</translation>
    </message>
    <message>
        <source>The program %1 that makes the movies could not be started. Check that %1 is in the same folder as kavromail.</source>
        <translation>動画を作るプログラム %1 を起動できませんでした。kavromail と同じフォルダに %1 があるか確かめてください。</translation>
    </message>
    <message>
        <source>The program %1 that makes the movies was ended by signal %2 (%3): the movie was not made.</source>
        <translation>動画を作るプログラム %1 がシグナル %2（%3）で終了しました。動画は作られていません。</translation>
    </message>
    <message>
        <source>The width must be %1 to %2 and the height %3 to %4; the fields ask for %5 × %6.</source>
        <translation>幅は %1～%2、高さは %3～%4 で指定してください（いまの指定は %5×%6 です）。</translation>
    </message>
    <message>
        <source>The title is blank: it has no character that can be seen. Type the title.</source>
        <translation>文字が空白だけです。目に見える文字を入力してください。</translation>
    </message>
    <message>
        <source>The character “%1” (U+%2) cannot be drawn in the movie. Remove it.</source>
        <translation>文字「%1」（U+%2）は動画に描けません。この文字を消してください。</translation>
    </message>
    <message>
        <source>The title has more than %1 characters.</source>
        <translation>文字が %1 文字を超えています。</translation>
    </message>
    <message>
        <source>Detail: %1</source>
        <translation>詳細: %1</translation>
    </message>
    <message>
        <source> and </source>
        <translation>と</translation>
    </message>
    <message>
        <source>Making the movie…</source>
        <translation>動画を作っています…</translation>
    </message>
    <message>
        <source>Cancelled: the movie was not made.</source>
        <translation>中止しました。動画は作られていません。</translation>
    </message>
    <message>
        <source>The title or size has changed: press Make.
Play and Save use the movie shown: “%1”, %2 × %3.</source>
        <translation>文字か大きさが変わりました。「作成」を押してください。
再生と保存は表示中の動画「%1」（%2×%3）を使います。</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>名前を付けて保存</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>すべてのファイル (*)</translation>
    </message>
    <message>
        <source>Saving %1…</source>
        <translation>%1 を保存しています…</translation>
    </message>
    <message>
        <source>This system cannot write %1 movies: the encoder could not be opened. Save in another format.</source>
        <translation>このシステムでは %1 の動画を書き出せません。エンコーダーを開けませんでした。別の形式で保存してください。</translation>
    </message>
    <message>
        <source>The movie could not be written as %1. Check the free space on the disk, or press Make and save again.</source>
        <translation>動画を %1 で書き出せませんでした。ディスクの空き容量を確認するか、「作成」を押してからもう一度保存してください。</translation>
    </message>
    <message>
        <source>The program %1, which converts the movie, ended unexpectedly.</source>
        <translation>動画を変換するプログラム %1 が予期せず終了しました。</translation>
    </message>
    <message>
        <source>The program %1, which converts the movie, failed with exit code %2.</source>
        <translation>動画を変換するプログラム %1 が終了コード %2 で失敗しました。</translation>
    </message>
    <message>
        <source>&amp;Title:</source>
        <translation>文字(&amp;T):</translation>
    </message>
    <message>
        <source>&amp;Width:</source>
        <translation>幅(&amp;W):</translation>
    </message>
    <message>
        <source>H&amp;eight:</source>
        <translation>高さ(&amp;E):</translation>
    </message>
    <message>
        <source>&amp;Make</source>
        <translation>作成(&amp;M)</translation>
    </message>
    <message>
        <source>C&amp;ancel</source>
        <translation>中止(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Play</source>
        <translation>再生(&amp;P)</translation>
    </message>
    <message>
        <source>St&amp;op</source>
        <translation>停止(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>閉じる(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>保存(&amp;S)</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>お知らせ</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>ヘルプ(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;Keys and Help</source>
        <translation>キー操作とヘルプ(&amp;K)</translation>
    </message>
    <message>
        <source>The title has reached its limit of %1 characters.</source>
        <translation>文字は %1 文字までです。これ以上は入力できません。</translation>
    </message>
    <message>
        <source>%1 files (*.%2)</source>
        <translation>%1 ファイル (*.%2)</translation>
    </message>
    <message>
        <source>The movie shows each backslash (\) as a yen sign (¥).</source>
        <translation>動画では、バックスラッシュ（\）は円記号（¥）で表示されます。</translation>
    </message>
    <message>
        <source>The movie shows each tilde (~) as an overline (‾).</source>
        <translation>動画では、チルダ（~）はオーバーライン（‾）で表示されます。</translation>
    </message>
    <message>
        <source>Te&amp;xt colour:</source>
        <translation>文字色(&amp;X):</translation>
    </message>
    <message>
        <source>&amp;Background:</source>
        <translation>背景(&amp;B):</translation>
    </message>
    <message>
        <source>&amp;Font:</source>
        <translation>フォント(&amp;F):</translation>
    </message>
    <message>
        <source>&amp;Transparent</source>
        <translation>透明(&amp;T)</translation>
    </message>
    <message>
        <source>Usual font</source>
        <translation>標準のフォント</translation>
    </message>
    <message>
        <source>Text colour</source>
        <translation>文字色</translation>
    </message>
    <message>
        <source>Background colour</source>
        <translation>背景色</translation>
    </message>
    <message>
        <source>Font</source>
        <translation>フォント</translation>
    </message>
    <message>
        <source>&lt;p&gt;Type the title, choose the width (the height follows at 4:3), then press Make. Play shows the movie with its sound; Save writes it as %1.&lt;/p&gt;&lt;p&gt;Text colour, Background and Font change the movie&apos;s look. A transparent background shows as a checkerboard, and Save then offers the file types that keep it transparent.&lt;/p&gt;&lt;table cellpadding=&quot;2&quot;&gt;&lt;tr&gt;&lt;td&gt;Enter&lt;/td&gt;&lt;td&gt;Make (or press the focused button)&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Ctrl+S&lt;/td&gt;&lt;td&gt;Save&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Ctrl+Q, Ctrl+W&lt;/td&gt;&lt;td&gt;Close the window&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Esc&lt;/td&gt;&lt;td&gt;Cancel the Make, else close the window&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Alt+underlined letter&lt;/td&gt;&lt;td&gt;that field or button&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Up, Down&lt;/td&gt;&lt;td&gt;step the width or height&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F1&lt;/td&gt;&lt;td&gt;this help&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;p&gt;The manual page has more: man kavromail.&lt;/p&gt;</source>
        <translation>&lt;p&gt;文字を入力し、幅を選んで（高さは 4:3 で決まります）「作成」を押します。「再生」で音声付きで再生し、「保存」で %1 形式で保存します。&lt;/p&gt;&lt;p&gt;「文字色」「背景」「フォント」で動画の見た目を変えられます。透明な背景は市松模様で表示され、「保存」では透明のまま保存できる種類のファイルだけを選べます。&lt;/p&gt;&lt;table cellpadding=&quot;2&quot;&gt;&lt;tr&gt;&lt;td&gt;Enter&lt;/td&gt;&lt;td&gt;作成（ボタンにフォーカスがあるときはそのボタン）&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Ctrl+S&lt;/td&gt;&lt;td&gt;保存&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Ctrl+Q、Ctrl+W&lt;/td&gt;&lt;td&gt;ウィンドウを閉じる&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Esc&lt;/td&gt;&lt;td&gt;作成を中止、作成中でなければウィンドウを閉じる&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Alt+下線の文字&lt;/td&gt;&lt;td&gt;その入力欄またはボタン&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;↑、↓&lt;/td&gt;&lt;td&gt;幅または高さを増減&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F1&lt;/td&gt;&lt;td&gt;このヘルプ&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;p&gt;詳しくはマニュアルページ（man kavromail）をご覧ください。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message>
        <source>The font %1 is not installed or cannot be used. Choose another font.</source>
        <translation>フォント %1 はインストールされていないか、使えません。ほかのフォントを選んでください。</translation>
    </message>
    <message>
        <source>The colours or font have changed: press Make.
Play and Save use the movie shown: “%1”, %2 × %3.</source>
        <translation>色かフォントが変わりました。「作成」を押してください。
再生と保存は表示中の動画「%1」（%2×%3）を使います。</translation>
    </message>
    <message>
        <source>The font %1 is no longer installed: the usual font is used.</source>
        <translation>フォント %1 が見つからなくなったため、標準のフォントを使います。</translation>
    </message>
    <message>
        <source>The program %1, which saves movies in the formats other than AVI, was not found or could not be started. Install kavro again, or save as AVI.</source>
        <translation>AVI 以外の形式で保存するプログラム %1 が見つからないか、起動できませんでした。kavro をインストールし直すか、AVI で保存してください。</translation>
    </message>
    <message>
        <source>%1 files cannot keep a transparent background. Choose another file type, or make the movie with a background colour.</source>
        <translation>%1 ファイルでは背景を透明にできません。別のファイルの種類を選ぶか、背景の色を選んで作り直してください。</translation>
    </message>
</context>
</TS>
