// Writes the picture of the current GL frame buffer to a PNG file: the
// launcher's frame shots, for looking at what a run showed.
#pragma once

// Reads width x height pixels from the bottom-left corner of the bound frame
// buffer and writes them, top row first, as an 8-bit RGB PNG. False when the
// file cannot be written.
bool WriteFrameShot(const char* path, int width, int height);
