// The renderer's failure lines: printed by the renderer, told apart by the dialog.
#pragma once

inline constexpr char MSG_FONT[] = "Error:FontFile or Fontlibrary not found\n";
inline constexpr char MSG_TITLE[] = "Error:Mojisu is not correct\n";
inline constexpr char MSG_SIZE[] = "Error:frame size is not correct\n";
inline constexpr char MSG_WAVE[] = "Error:wave file cannot open\n";
inline constexpr char MSG_OPEN[] = "Error:output file cannot open\n";
inline constexpr char MSG_WRITE[] = "Error:output file cannot write\n";
inline constexpr char MSG_MEMORY[] = "Error:out of memory\n";
