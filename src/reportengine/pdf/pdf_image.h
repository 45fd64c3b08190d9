// An image file decoded once and written as an image XObject (RGB, with
// its alpha channel as a soft mask), for every page to refer to.
#pragma once

#include <string>

#include "reportengine/pdf/pdf_file.h"

namespace qm::reportengine::pdf {

struct EmbeddedImage {
  int id = 0;  // the XObject; 0 when the file could not be read
  int widthPixels = 0;
  int heightPixels = 0;
};

EmbeddedImage EmbedImage(PdfFile& file, const std::string& path);

}  // namespace qm::reportengine::pdf
