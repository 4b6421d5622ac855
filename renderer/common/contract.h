// What the renderer and the dialog agree on: the renderer's failure lines,
// the files it reads from and writes into the working folder, the title's
// limit and the movie's timing. Both programs take them from here, so that a
// change reaches both.
#pragma once

// The one line the renderer prints when it fails.
inline constexpr char MSG_FONT[] = "Error:FontFile or Fontlibrary not found\n";
inline constexpr char MSG_TITLE[] = "Error:Mojisu is not correct\n";
inline constexpr char MSG_SIZE[] = "Error:frame size is not correct\n";
inline constexpr char MSG_WAVE[] = "Error:wave file cannot open\n";
inline constexpr char MSG_OPEN[] = "Error:output file cannot open\n";
inline constexpr char MSG_WRITE[] = "Error:output file cannot write\n";
inline constexpr char MSG_MEMORY[] = "Error:out of memory\n";

// Every line above, for those who tell them apart.
inline constexpr const char* RENDERER_MESSAGES[] = {MSG_FONT, MSG_TITLE, MSG_SIZE, MSG_WAVE,
                                                    MSG_OPEN, MSG_WRITE, MSG_MEMORY};

// Only a run asked for a compressed format ("-f") prints this: its encoder
// could not be started or opened. The dialog asks for none.
inline constexpr char MSG_ENCODER[] = "Error:encoder cannot open\n";

// The working folder's files: the font and the two clips the renderer reads,
// and the movie the dialog has it write.
inline constexpr char FONT_FILE_NAME[] = "msmincho.ttc";
inline constexpr char SHORT_CLIP_NAME[] = "kavro5.wav";  // under each typed character
inline constexpr char LONG_CLIP_NAME[] = "kavro6.wav";   // under the whole title
inline constexpr char MOVIE_FILE_NAME[] = "temp.avi";

// A title has 1 to this many UTF-16 code units.
inline constexpr int MAX_TITLE_UNITS = 99;

// The frame size's limit, either side: the frame's header holds 16 bits.
inline constexpr int MAX_FRAME_SIDE = 0xFFFF;

// The movie's timing: black, the title typed a character a frame, the title
// held whole, black again.
inline constexpr int FRAMES_PER_SECOND = 5;
inline constexpr int LEAD_FRAMES = 5;
inline constexpr int HOLD_FRAMES = 20;
inline constexpr int TAIL_FRAMES = 5;

// The sound clips, each by its working folder's name and the frames it sounds
// under: the short clip under each typed character, the long one under the
// whole title held.
struct ClipInput {
    const char* name;
    int frames;
};
inline constexpr ClipInput CLIP_INPUTS[] = {{SHORT_CLIP_NAME, 1}, {LONG_CLIP_NAME, HOLD_FRAMES}};

// The renderer's program name, as the dialog finds and names it.
inline constexpr char RENDERER_PROGRAM[] = "kavroavi2";
// The renderer's options for the movie's looks and rate, as the dialog passes
// them (each also taken in either case; "--text-color" too).
inline constexpr char RENDERER_TEXT_COLOUR[] = "--text-colour";
inline constexpr char RENDERER_BACKGROUND[] = "--background";
inline constexpr char RENDERER_FONT[] = "--font";
inline constexpr char RENDERER_FRAME_RATE[] = "--frame-rate";

// The encoder of the compressed formats, a helper found as helper_path.h
// says. The renderer feeds it frames; the dialog has it convert a movie the
// renderer made:
//
//   kavroenc --from-avi FORMAT [OPTION...]
//
// reads the AVI from standard input (a file: the reader seeks), writes the
// movie in FORMAT (the name of a format in output_formats.h that
// converted_from_a_movie() takes) to standard output and, after each frame, the line "DONE TOTAL" (frames) to standard
// error. Either way kavroenc takes these options after the others:
//
//   --transparent       the background left transparent (formats with alpha)
//   --frame-rate N      the movie's frames a second
inline constexpr char ENCODER_PROGRAM[] = "kavroenc";
inline constexpr char ENCODER_FROM_AVI[] = "--from-avi";
inline constexpr char ENCODER_TRANSPARENT[] = "--transparent";
inline constexpr char ENCODER_FRAME_RATE[] = "--frame-rate";

// kavroenc's exit codes besides 0 (the movie is whole in standard output).
inline constexpr int ENCODER_CANNOT_OPEN = 2;  // a codec or the container could not be opened
inline constexpr int ENCODER_FAILED = 3;       // writing the movie failed, or its input was short or malformed
inline constexpr int ENCODER_OUT_OF_MEMORY = 4;  // memory ran short, in the encoder or in a library it uses
inline constexpr int ENCODER_NOT_STARTED = 127;  // the program could not be run

// What the dialog offers: a frame size in these ranges (4:3), a title of at
// most this many characters.
inline constexpr int DIALOG_MIN_WIDTH = 160, DIALOG_MAX_WIDTH = 640;
inline constexpr int DIALOG_MIN_HEIGHT = 120, DIALOG_MAX_HEIGHT = 480;
inline constexpr int DIALOG_TITLE_CHARACTERS = 60;
