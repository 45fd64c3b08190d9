#include "reportengine/pdf/pdf_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

namespace qm::reportengine::pdf {
namespace {

struct PixbufDeleter {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

// The decoded file, turned as its orientation tag says; null when it is
// missing or no loader reads it.
Pixbuf Decode(const std::string& path) {
  if (path.empty()) return nullptr;
  GError* error = nullptr;
  Pixbuf loaded(gdk_pixbuf_new_from_file(path.c_str(), &error));
  if (error) g_error_free(error);
  if (!loaded || gdk_pixbuf_get_colorspace(loaded.get()) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(loaded.get()) != 8) {
    return nullptr;
  }
  Pixbuf oriented(gdk_pixbuf_apply_embedded_orientation(loaded.get()));
  return oriented ? std::move(oriented) : std::move(loaded);
}

// The colour samples (three per pixel) and the alpha samples (empty when
// the image is opaque), row after row without padding.
void SplitSamples(const GdkPixbuf* pixbuf, std::string* rgb, std::string* alpha) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf) && channels == 4;
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  rgb->reserve(static_cast<size_t>(width) * height * 3);
  if (hasAlpha) alpha->reserve(static_cast<size_t>(width) * height);
  bool opaque = true;
  for (int y = 0; y < height; ++y) {
    const guint8* row = pixels + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guint8* pixel = row + static_cast<ptrdiff_t>(x) * channels;
      rgb->append(reinterpret_cast<const char*>(pixel), 3);
      if (hasAlpha) {
        alpha->push_back(static_cast<char>(pixel[3]));
        opaque = opaque && pixel[3] == 0xFF;
      }
    }
  }
  if (opaque) alpha->clear();
}

std::string ImageEntries(int width, int height, const char* colourSpace) {
  return " /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
         std::to_string(height) + " /ColorSpace " + colourSpace + " /BitsPerComponent 8";
}

}  // namespace

EmbeddedImage EmbedImage(PdfFile& file, const std::string& path) {
  Pixbuf pixbuf = Decode(path);
  if (!pixbuf) return {};
  EmbeddedImage image;
  image.widthPixels = gdk_pixbuf_get_width(pixbuf.get());
  image.heightPixels = gdk_pixbuf_get_height(pixbuf.get());
  std::string rgb;
  std::string alpha;
  SplitSamples(pixbuf.get(), &rgb, &alpha);
  pixbuf.reset();

  image.id = file.NewObject();
  std::string entries = ImageEntries(image.widthPixels, image.heightPixels, "/DeviceRGB");
  if (!alpha.empty()) {
    const int maskId = file.NewObject();
    file.WriteStream(maskId, ImageEntries(image.widthPixels, image.heightPixels, "/DeviceGray"),
                     alpha);
    entries += " /SMask " + std::to_string(maskId) + " 0 R";
  }
  file.WriteStream(image.id, entries, rgb);
  return image;
}

}  // namespace qm::reportengine::pdf
