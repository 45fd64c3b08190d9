#include "pdf_test_files.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace qm::reportengine::test {

CommandResult RunTool(const std::string& command) {
  return qm::test::RunCommand(command + " 2>&1");
}

CommandResult RunChecker(const std::string& checker, const std::string& pdf) {
  return RunTool("python3 " + ShellQuote(QM_SOURCE_DIR "/tests/unit/pdf/" + checker) + " " +
                 ShellQuote(pdf));
}

std::vector<std::string> FailedClauses(const std::string& report) {
  std::vector<std::string> failed;
  for (size_t at = report.find("FAIL "); at != std::string::npos;
       at = report.find("FAIL ", at + 1)) {
    const std::string clause = report.substr(at + 5, report.find(' ', at + 5) - at - 5);
    if (failed.empty() || failed.back() != clause) failed.push_back(clause);
  }
  return failed;
}

namespace {

void PutLittleEndian(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

void WriteBmp(const std::string& path, int width, int height) {
  const int rowBytes = (width * 3 + 3) / 4 * 4;
  const uint32_t pixelBytes = static_cast<uint32_t>(rowBytes * height);
  std::string file = "BM";
  PutLittleEndian(&file, 54 + pixelBytes, 4);  // file size
  PutLittleEndian(&file, 0, 4);                // reserved
  PutLittleEndian(&file, 54, 4);               // offset of the pixels
  PutLittleEndian(&file, 40, 4);               // BITMAPINFOHEADER
  PutLittleEndian(&file, static_cast<uint32_t>(width), 4);
  PutLittleEndian(&file, static_cast<uint32_t>(height), 4);  // positive: bottom-up
  PutLittleEndian(&file, 1, 2);                              // planes
  PutLittleEndian(&file, 24, 2);                             // bits per pixel
  PutLittleEndian(&file, 0, 4);                              // no compression
  PutLittleEndian(&file, pixelBytes, 4);
  PutLittleEndian(&file, 2835, 4);  // 72 dpi
  PutLittleEndian(&file, 2835, 4);
  PutLittleEndian(&file, 0, 4);
  PutLittleEndian(&file, 0, 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      file.push_back(static_cast<char>(x * 255 / width));   // blue
      file.push_back(static_cast<char>(y * 255 / height));  // green
      file.push_back(static_cast<char>(0xC0));              // red
    }
    file.append(static_cast<size_t>(rowBytes - width * 3), '\0');
  }
  std::ofstream(path, std::ios::binary) << file;
}

void WritePixbufImage(const std::string& path, const char* type, int width, int height,
                      bool alpha) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  ASSERT_NE(pixbuf, nullptr);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      guint8* pixel = pixels + y * stride + x * channels;
      pixel[0] = static_cast<guint8>(x * 255 / width);
      pixel[1] = static_cast<guint8>(y * 255 / height);
      pixel[2] = 0x40;
      if (alpha) pixel[3] = static_cast<guint8>(x < width / 2 ? 0x80 : 0xFF);
    }
  }
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), type, &error, nullptr);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  EXPECT_TRUE(saved);
  g_object_unref(pixbuf);
}

int DarkPixels(const std::string& png, int left, int top, int width, int height) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), &error);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return 0;
  }
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const int right = std::min(left + width, gdk_pixbuf_get_width(pixbuf));
  const int bottom = std::min(top + height, gdk_pixbuf_get_height(pixbuf));
  int dark = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const guint8* pixel = pixels + y * stride + x * channels;
      if (pixel[0] < 128 && pixel[1] < 128 && pixel[2] < 128) ++dark;
    }
  }
  g_object_unref(pixbuf);
  return dark;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string UnpackedBytes(const std::string& pdf) {
  const std::string copy = pdf + ".unpacked";
  const CommandResult result = RunTool("qpdf --object-streams=disable --stream-data=preserve " +
                                       ShellQuote(pdf) + " " + ShellQuote(copy));
  if (result.exitCode != 0) return "qpdf failed: " + result.output;
  return ReadFile(copy);
}

UnnamedFileFor::UnnamedFileFor(const std::string& path)
    : file(std::filesystem::path(path).parent_path().string(), "pdf"), finalPath(path) {}

PdfAt::PdfAt(const std::string& path, DocumentInfo info)
    : UnnamedFileFor(path),
      PdfWriter(file.Descriptor(), "the PDF file \"" + path + "\"", std::move(info)) {}

void PdfAt::Finish() {
  PdfWriter::Finish();
  file.PublishAs(std::filesystem::path(finalPath).filename().string());
}

}  // namespace qm::reportengine::test
