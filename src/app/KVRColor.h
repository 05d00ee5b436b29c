#pragma once
// A colour as the drawings and the chat keep it: red, green, blue and alpha from 0 to 1.

struct KVRColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
};
