// Draws the example company's logo, a house under a roof in a rounded
// badge, as a 24-bit BMP: make_logo OUTPUT.bmp
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 240;

struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb kPaper{255, 255, 255};
constexpr Rgb kTeal{22, 110, 122};
constexpr Rgb kGold{232, 170, 52};

bool InRoundedRect(double x, double y, double x0, double y0, double x1, double y1, double r) {
  const double cx = std::fmax(x0 + r, std::fmin(x, x1 - r));
  const double cy = std::fmax(y0 + r, std::fmin(y, y1 - r));
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// y grows downwards here; the file stores rows bottom-up.
Rgb Pixel(int px, int py) {
  const double x = px + 0.5, y = py + 0.5;
  if (!InRoundedRect(x, y, 20, 20, 340, 220, 36)) return kPaper;
  // The roof: a triangle with its apex at the top centre.
  const double apexX = 180, apexY = 48, baseY = 118, halfBase = 110;
  if (y >= apexY && y <= baseY && std::fabs(x - apexX) <= halfBase * (y - apexY) / (baseY - apexY))
    return kGold;
  // The walls, with a door and two windows left in the badge's colour.
  if (x >= 100 && x <= 260 && y > baseY && y <= 196) {
    const bool door = x >= 162 && x <= 198 && y >= 146;
    const bool window = y >= 132 && y <= 160 && ((x >= 116 && x <= 146) || (x >= 214 && x <= 244));
    return door || window ? kTeal : kPaper;
  }
  return kTeal;
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(v & 0xff);
  out.push_back(v >> 8);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xff);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_logo OUTPUT.bmp\n");
    return 2;
  }
  const uint32_t rowBytes = (kWidth * 3 + 3) & ~3u;
  const uint32_t imageBytes = rowBytes * kHeight;
  std::vector<uint8_t> file;
  file.push_back('B');
  file.push_back('M');
  Put32(file, 54 + imageBytes);
  Put32(file, 0);
  Put32(file, 54);
  Put32(file, 40);  // BITMAPINFOHEADER
  Put32(file, kWidth);
  Put32(file, kHeight);
  Put16(file, 1);
  Put16(file, 24);
  Put32(file, 0);
  Put32(file, imageBytes);
  Put32(file, 2835);  // 72 dpi
  Put32(file, 2835);
  Put32(file, 0);
  Put32(file, 0);
  for (int row = kHeight - 1; row >= 0; --row) {
    for (int x = 0; x < kWidth; ++x) {
      const Rgb c = Pixel(x, row);
      file.push_back(c.b);
      file.push_back(c.g);
      file.push_back(c.r);
    }
    for (uint32_t pad = kWidth * 3; pad < rowBytes; ++pad) file.push_back(0);
  }
  FILE* out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out)) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
