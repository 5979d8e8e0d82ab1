// Writes the image fuzz target's seeds into the directory given: a small
// file of every layout the loader takes (BMP depths and row orders, PNG
// colour types, depths and interlace, baseline and progressive JPEG, TGA
// colour, grey, palettised and run-length), so that mutation starts from
// each decoder's every path.
#include "image_files.h"

#include <cstdio>
#include <fstream>
#include <string>

using namespace image_files;

namespace {

// The stream is a temporary, so each file is flushed and closed by the end of the statement. The
// directory must exist already, as an ofstream creates files but not directories; a file of the
// same name is replaced.
void write(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_image_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // Gives neighbouring pixels different values in every byte but the lowest: (1, 1) gives 70,
    // 40, 60 and 0x80, that is 0x46283c80. In wider images the products pass 255 and run into the
    // higher bytes, which only varies the pattern.
    auto colours = [](int x, int y) {
        return uint32_t(x * 50 + y * 20) << 24 | uint32_t(x * 40) << 16 | uint32_t(y * 60) << 8 | 0x80u;
    };
    // Three distinct colours in all, few enough for the four entries of a 2-bit palette;
    // remainders 2 and 3 share the last one.
    auto four = [](int x, int y) {
        return (x + y) % 4 == 0 ? 0xff000084u : (x + y) % 4 == 1 ? 0x80ffffffu : 0xff00ff00u;
    };
    // Across the 10-pixel TGA rows this makes two runs of five equal pixels, so a run-length
    // encoder has something to pack.
    auto runs = [](int x, int) { return x < 5 ? 0xff336699u : 0xffcc6611u; };

    for (int bits : {1, 4, 8, 16, 24, 32}) {
        for (bool topDown : {false, true})
            write(dir, "bmp" + std::to_string(bits) + (topDown ? "_topdown" : "") + ".bmp",
                  makeBmp({5, 3, bits, topDown, false, bits <= 8 ? four : colours}));
    }
    write(dir, "bmp32_alpha.bmp", makeBmp({5, 3, 32, false, true, colours}));

    struct Png {
        const char* name;
        int type, depth;
        bool transparency;
    };
    // At 9 by 5, all seven Adam7 passes hold pixels when interlaced: the second pass starts at
    // column 4 and the third at row 4, so a smaller image could leave one empty.
    for (const Png& p :
         {Png{"grey1", PNG_COLOR_TYPE_GRAY, 1, false}, Png{"grey8_trns", PNG_COLOR_TYPE_GRAY, 8, true},
          Png{"grey16", PNG_COLOR_TYPE_GRAY, 16, false}, Png{"greyalpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
          Png{"palette2", PNG_COLOR_TYPE_PALETTE, 2, false}, Png{"palette8_trns", PNG_COLOR_TYPE_PALETTE, 8, true},
          Png{"rgb8_trns", PNG_COLOR_TYPE_RGB, 8, true}, Png{"rgb16", PNG_COLOR_TYPE_RGB, 16, false},
          Png{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false}, Png{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false}}) {
        for (bool interlaced : {false, true})
            write(dir, std::string(p.name) + (interlaced ? "_interlaced" : "") + ".png",
                  makePng({9, 5, p.type, p.depth, interlaced, p.transparency,
                           p.type == PNG_COLOR_TYPE_PALETTE ? four : colours}));
    }

    // 17 and 9 are each one past a multiple of 8, so the last JPEG blocks in both directions are
    // only partly covered by the image.
    for (bool grey : {false, true})
        for (bool progressive : {false, true})
            write(dir, std::string(grey ? "grey" : "colour") + (progressive ? "_progressive" : "") + ".jpg",
                  makeJpeg(17, 9, grey, progressive, colours));

    struct Tga {
        const char* name;
        int type, bits;
    };
    // Types 9, 10 and 11 are 1, 2 and 3 with bit 8 set for run-length packing. That bit is tested
    // first below, so type 9 gets the run pattern although it is palettised too.
    for (const Tga& t :
         {Tga{"palette", 1, 8}, Tga{"rgb16", 2, 16}, Tga{"rgb24", 2, 24}, Tga{"rgba32", 2, 32}, Tga{"grey", 3, 8},
          Tga{"palette_rle", 9, 8}, Tga{"rgb24_rle", 10, 24}, Tga{"rgba32_rle", 10, 32}, Tga{"grey_rle", 11, 8}}) {
        for (bool topDown : {false, true})
            write(dir, std::string(t.name) + (topDown ? "_topdown" : "") + ".tga",
                  makeTga({10, 3, t.type, t.bits, topDown,
                           t.type & 8    ? runs
                           : t.type == 1 ? four
                                         : colours}));
    }
    return 0;
}
