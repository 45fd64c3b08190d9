#include "reportengine/definition/definition.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "core/error.h"
#include "posix/regular_file.h"
#include "reportengine/definition/field_pattern.h"

namespace qm::reportengine {

namespace {

constexpr int32_t kMaxLength = 1000000;  // about 17 m: anything larger is a typing slip

std::string Hex(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

struct Token {
  std::string key;    // before '=', or the whole word
  std::string value;  // after '=', quotes removed
  bool hasValue = false;
  std::string raw;  // as written, for messages
};

// Failures carry the file and line, so that the user can go straight there.
class Parser {
 public:
  Parser(std::string_view content, std::string fileName) : fileName_(std::move(fileName)) {
    if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
    utf16_ = content.substr(0, 2) == "\xFF\xFE" || content.substr(0, 2) == "\xFE\xFF";
    content_ = content;
    definition_.file = fileName_;
    definition_.name = StemOf(fileName_);
  }

  Definition Run() {
    while (NextLine()) {
      if (tokens_.empty()) continue;
      const std::string& word = tokens_[0].raw;
      if (word == "page") {
        ParsePage();
      } else if (word == "document") {
        ParseDocument();
      } else if (word == "section") {
        ParseSection();
      } else if (word == "mail") {
        ParseMail();
      } else {
        Fail("expected 'page', 'document', 'mail' or 'section NAME', found '" + word + "'");
      }
    }
    if (definition_.sections.empty()) {
      Fail("expected at least one 'section NAME', found the end of the file");
    }
    CheckRoomBesideRepeats();
    return std::move(definition_);
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    FailAt(lineNumber_ == 0 ? 1 : lineNumber_, what);  // an empty file fails on its first line
  }
  [[noreturn]] void FailAt(size_t line, const std::string& what) const {
    std::string message = fileName_ + " line " + std::to_string(line) + ": " + what;
    throw RunTimeError(engine_err::kDefinition, FromUtf8(message), kEngineSource);
  }

  static std::string StemOf(const std::string& path) {
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
  }

  // Reads the next line into tokens_; comment lines give no tokens.
  bool NextLine() {
    if (position_ >= content_.size()) return false;
    size_t end = content_.find('\n', position_);
    if (end == std::string_view::npos) end = content_.size();
    std::string_view line = content_.substr(position_, end - position_);
    position_ = end + 1;
    ++lineNumber_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    CheckText(line);
    Tokenize(line);
    return true;
  }

  // Names and captions go on into messages and the PDF: only text gets there.
  void CheckText(std::string_view line) const {
    if (utf16_) Fail("expected UTF-8 text, found UTF-16 (save the file as UTF-8)");
    if (size_t nul = line.find('\0'); nul != std::string_view::npos) {
      Fail("expected text, found a NUL byte at column " + std::to_string(nul + 1));
    }
    if (size_t bad = FindMalformedUtf8(line); bad != std::string_view::npos) {
      Fail("expected UTF-8 text, found the byte " + Hex(static_cast<unsigned char>(line[bad])) +
           " at column " + std::to_string(bad + 1));
    }
  }

  void Tokenize(std::string_view line) {
    tokens_.clear();
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string_view::npos || line[i] == '#' || line[i] == ';') return;
    while (i < line.size()) {
      Token token;
      bool inQuotes = false;
      std::string* target = &token.key;
      size_t start = i;
      for (; i < line.size(); ++i) {
        char c = line[i];
        if (inQuotes) {
          if (c == '"') {
            inQuotes = false;
          } else if (c == '\\' && i + 1 < line.size() &&
                     (line[i + 1] == '"' || line[i + 1] == '\\')) {
            *target += line[++i];
          } else {
            *target += c;
          }
        } else if (c == ' ' || c == '\t') {
          break;
        } else if (c == '"') {
          inQuotes = true;
        } else if (c == '=' && !token.hasValue) {
          token.hasValue = true;
          target = &token.value;
        } else {
          *target += c;
        }
      }
      token.raw = std::string(line.substr(start, i - start));
      if (inQuotes) Fail("expected a closing '\"' in " + token.raw);
      tokens_.push_back(std::move(token));
      i = line.find_first_not_of(" \t", i);
      if (i == std::string_view::npos) break;
    }
  }

  // page A4|Letter portrait|landscape margins=LENGTH[,LENGTH,LENGTH,LENGTH]
  void ParsePage() {
    if (pageSeen_) Fail("expected one 'page' line only, found a second one");
    if (!definition_.sections.empty()) Fail("expected 'page' before the first section");
    pageSeen_ = true;
    PageSetup& page = definition_.page;
    bool landscape = false;
    for (size_t t = 1; t < tokens_.size(); ++t) {
      const Token& token = tokens_[t];
      if (!token.hasValue && (token.key == "A4" || token.key == "a4")) {
        page.width = 11906;
        page.height = 16838;
        page.widthPoints = 210 * 72 / 25.4;
        page.heightPoints = 297 * 72 / 25.4;
      } else if (!token.hasValue && (token.key == "Letter" || token.key == "letter")) {
        page.width = 12240;
        page.height = 15840;
        page.widthPoints = 612;
        page.heightPoints = 792;
      } else if (!token.hasValue && token.key == "portrait") {
        landscape = false;
      } else if (!token.hasValue && token.key == "landscape") {
        landscape = true;
      } else if (token.hasValue && token.key == "margins") {
        ParseMargins(token.value, page);
      } else {
        Fail("expected 'A4', 'Letter', 'portrait', 'landscape' or 'margins=', found '" + token.raw +
             "'");
      }
    }
    if (landscape) {
      std::swap(page.width, page.height);
      std::swap(page.widthPoints, page.heightPoints);
    }
    if (page.marginLeft + page.marginRight >= page.width ||
        page.marginTop + page.marginBottom >= page.height) {
      Fail("expected margins that leave room on the page");
    }
  }

  // document lang=TAG pdfa=yes|no tagged=yes|no
  void ParseDocument() {
    if (documentSeen_) Fail("expected one 'document' line only, found a second one");
    if (!definition_.sections.empty()) Fail("expected 'document' before the first section");
    documentSeen_ = true;
    DocumentSetup& document = definition_.document;
    for (size_t t = 1; t < tokens_.size(); ++t) {
      const Token& token = tokens_[t];
      if (token.hasValue && token.key == "lang") {
        if (!IsLanguageTag(token.value)) {
          Fail("expected lang= a language tag such as en-GB, found '" + token.value + "'");
        }
        document.language = token.value;
      } else if (token.hasValue && token.key == "pdfa") {
        document.archival = YesOrNo(token);
      } else if (token.hasValue && token.key == "tagged") {
        document.tagged = YesOrNo(token);
      } else {
        Fail("expected 'lang=', 'pdfa=' or 'tagged=', found '" + token.raw + "'");
      }
    }
  }

  // Letters, then parts of letters and digits after hyphens: "de", "en-GB",
  // "zh-Hant-TW".
  static bool IsLanguageTag(const std::string& value) {
    size_t part = 0;
    size_t length = 0;
    for (char c : value) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      const bool digit = c >= '0' && c <= '9';
      if (c == '-') {
        if (length == 0) return false;
        ++part;
        length = 0;
      } else if (letter || (digit && part > 0)) {
        if (++length > 8) return false;
      } else {
        return false;
      }
    }
    return length > 0 && (part > 0 || value.size() >= 2);
  }

  bool YesOrNo(const Token& token) const {
    if (token.value == "yes") return true;
    if (token.value == "no") return false;
    Fail("expected " + token.key + "=yes or " + token.key + "=no, found '" + token.value + "'");
  }

  // mail note=TEXT
  void ParseMail() {
    if (mailSeen_) Fail("expected one 'mail' line only, found a second one");
    mailSeen_ = true;
    for (size_t t = 1; t < tokens_.size(); ++t) {
      const Token& token = tokens_[t];
      if (!token.hasValue || token.key != "note")
        Fail("expected 'note=', found '" + token.raw + "'");
      if (token.value.empty()) Fail("expected note= the text of the message, found nothing");
      definition_.mailNote = token.value;
    }
  }

  void ParseMargins(const std::string& value, PageSetup& page) {
    std::vector<int32_t> sizes;
    size_t start = 0;
    while (true) {
      size_t comma = value.find(',', start);
      sizes.push_back(Length(value.substr(start, comma - start), "margins"));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (sizes.size() == 1) sizes.assign(4, sizes[0]);
    if (sizes.size() != 4) Fail("expected margins=ALL or margins=TOP,RIGHT,BOTTOM,LEFT");
    page.marginTop = sizes[0];
    page.marginRight = sizes[1];
    page.marginBottom = sizes[2];
    page.marginLeft = sizes[3];
  }

  // A length in twips ("1440") or millimetres ("25.4mm").
  int32_t Length(const std::string& text, const std::string& what) const {
    bool mm = text.size() > 2 && text.compare(text.size() - 2, 2, "mm") == 0;
    std::string number = mm ? text.substr(0, text.size() - 2) : text;
    double value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    bool whole = !mm && number.find_first_not_of("0123456789") == std::string::npos;
    if (number.empty() || ec != std::errc() || end != number.data() + number.size() ||
        (!mm && !whole)) {
      Fail("expected " + what + "= a length in twips or mm, found '" + text + "'");
    }
    double twips = mm ? std::round(value * 1440.0 / 25.4) : value;
    if (!(twips >= 0 && twips <= kMaxLength)) {
      Fail("expected " + what + "= from 0 to " + std::to_string(kMaxLength) + " twips, found '" +
           text + "'");
    }
    return static_cast<int32_t>(twips);
  }

  Text NameAt(size_t index, const std::string& what) const {
    if (tokens_.size() <= index || tokens_[index].hasValue || tokens_[index].key.empty()) {
      Fail("expected '" + what + " NAME'" +
           (tokens_.size() > index ? ", found '" + tokens_[index].raw + "'" : ""));
    }
    return FromUtf8(tokens_[index].key);
  }

  // section NAME height=LENGTH, then its fields, then 'end'.
  void ParseSection() {
    SectionDefinition section;
    section.name = NameAt(1, "section");
    section.line = lineNumber_;
    if (!sectionNames_.insert(FoldCase(section.name)).second) {
      Fail("section '" + tokens_[1].key + "' is defined twice");
    }
    bool heightSeen = false;
    for (size_t t = 2; t < tokens_.size(); ++t) {
      const Token& token = tokens_[t];
      if (token.hasValue && token.key == "height") {
        section.height = Length(token.value, "height");
        heightSeen = true;
      } else if (!token.hasValue && RepeatOf(token.key) != SectionRepeat::None) {
        if (section.repeat != SectionRepeat::None) {
          Fail("expected one of 'repeat', 'continued' or 'pagefooter' for section '" +
               tokens_[1].key + "', found a second one: '" + token.raw + "'");
        }
        section.repeat = RepeatOf(token.key);
      } else if (token.hasValue && token.key == "tag") {
        section.tags.role = RoleOf(token.value);
      } else if (token.hasValue && token.key == "heading" && !token.value.empty()) {
        section.tags.heading = FromUtf8(token.value);
      } else if (token.hasValue && token.key == "continue" && !token.value.empty()) {
        section.tags.continues = FromUtf8(token.value);
      } else {
        Fail(
            "expected 'height=', 'repeat', 'continued', 'pagefooter', 'tag=', 'heading=FIELD' or "
            "'continue=FIELD' after the section name, found '" +
            token.raw + "'");
      }
    }
    if (!heightSeen) Fail("expected 'height=' after the section name");
    if (section.height > PrintableHeight()) {
      Fail("section '" + tokens_[1].key + "' is " + std::to_string(section.height) +
           " twips high, more than a page holds inside its margins (" +
           std::to_string(PrintableHeight()) + ")");
    }
    size_t begun = lineNumber_;
    fieldNames_.clear();
    while (true) {
      if (!NextLine()) {
        Fail("expected 'end' of section '" + ToUtf8(section.name) + "' (begun on line " +
             std::to_string(begun) + "), found the end of the file");
      }
      if (tokens_.empty()) continue;
      if (tokens_[0].raw == "end" && tokens_.size() == 1) break;
      if (tokens_[0].raw != "field") {
        Fail("expected 'field NAME' or 'end', found '" + tokens_[0].raw + "'");
      }
      section.fields.push_back(ParseField(section));
    }
    definition_.sections.push_back(std::move(section));
  }

  static SectionRepeat RepeatOf(const std::string& word) {
    if (word == "repeat") return SectionRepeat::Printed;
    if (word == "continued") return SectionRepeat::Continued;
    if (word == "pagefooter") return SectionRepeat::PageFooter;
    return SectionRepeat::None;
  }

  // What the engine prints on a page of its own accord must leave room on
  // it for the report: the page footers on every page, and on a
  // continuation page what repeats at its top.
  void CheckRoomBesideRepeats() const {
    int64_t taken = 0;
    for (const SectionDefinition& section : definition_.sections) {
      if (section.repeat == SectionRepeat::None) continue;
      taken += section.height;
      if (taken < PrintableHeight()) continue;
      FailAt(section.line, "section '" + ToUtf8(section.name) +
                               "' brings what the engine prints on a page of its own accord "
                               "('repeat', 'continued' and 'pagefooter' sections) to " +
                               std::to_string(taken) + " twips of the " +
                               std::to_string(PrintableHeight()) +
                               " a page holds inside its margins, leaving no room for the report");
    }
  }

  FieldDefinition ParseField(const SectionDefinition& section) {
    FieldDefinition field;
    field.name = NameAt(1, "field");
    field.line = lineNumber_;
    if (!fieldNames_.insert(FoldCase(field.name)).second) {
      Fail("field '" + tokens_[1].key + "' is defined twice in section '" + ToUtf8(section.name) +
           "'");
    }
    for (size_t t = 2; t < tokens_.size(); ++t) ApplyFieldAttribute(tokens_[t], field);
    CheckArea(field);
    CheckPattern(field);
    return field;
  }

  // The page's room for a field, counted from the margins' top-left corner
  // to the paper's edge: a field may reach into the right and bottom
  // margins, never past the paper.
  int32_t PageRoomRight() const { return definition_.page.width - definition_.page.marginLeft; }
  int32_t PageRoomDown() const { return definition_.page.height - definition_.page.marginTop; }
  int32_t PrintableHeight() const {
    const PageSetup& page = definition_.page;
    return page.height - page.marginTop - page.marginBottom;
  }

  // A field the engine fills in shows its caption as a pattern.
  void CheckPattern(FieldDefinition& field) const {
    if (!PrintsText(field.kind) || field.kind == FieldKind::Text) return;
    if (field.caption.empty()) field.caption = FromUtf8(DefaultPattern(field.kind));
    const std::string unknown = UnknownPlaceholder(ToUtf8(field.caption));
    if (!unknown.empty()) {
      Fail("expected {page}, {pages} or {title} in the caption of field '" + tokens_[1].key +
           "', found '" + unknown + "'");
    }
  }

  void CheckArea(const FieldDefinition& field) const {
    const std::string& name = tokens_[1].key;
    bool needsArea = PrintsText(field.kind) || field.kind == FieldKind::Image;
    if (needsArea && (field.width == 0 || field.height == 0)) {
      Fail("expected width= and height= greater than 0 for field '" + name + "'");
    }
    if (!needsArea && field.width == 0 && field.height == 0) {
      Fail("expected width= or height= greater than 0 for field '" + name +
           "': a line or box of no size draws nothing");
    }
    // Both are at most kMaxLength, so the sums cannot overflow.
    if (field.left + field.width > PageRoomRight()) {
      Fail("field '" + name + "' ends " + std::to_string(field.left + field.width) +
           " twips right of the left margin (left=" + std::to_string(field.left) +
           " width=" + std::to_string(field.width) + "), past the edge of the page, which is " +
           std::to_string(PageRoomRight()) + " twips from that margin");
    }
    if (field.top + field.height > PageRoomDown()) {
      Fail("field '" + name + "' ends " + std::to_string(field.top + field.height) +
           " twips below the top of its section (top=" + std::to_string(field.top) +
           " height=" + std::to_string(field.height) + "), past the bottom of any page, which is " +
           std::to_string(PageRoomDown()) + " twips below the top margin");
    }
  }

  void ApplyFieldAttribute(const Token& token, FieldDefinition& field) {
    const std::string& key = token.key;
    if (!token.hasValue && key == "bold") {
      field.font.bold = true;
    } else if (!token.hasValue && key == "italic") {
      field.font.italic = true;
    } else if (!token.hasValue) {
      Fail("expected an attribute such as 'top=', 'bold' or 'caption=', found '" + token.raw + "'");
    } else if (key == "kind") {
      field.kind = KindOf(token.value);
    } else if (key == "top") {
      field.top = Length(token.value, key);
    } else if (key == "left") {
      field.left = Length(token.value, key);
    } else if (key == "width") {
      field.width = Length(token.value, key);
    } else if (key == "height") {
      field.height = Length(token.value, key);
    } else if (key == "pen") {
      field.pen = Length(token.value, key);
    } else if (key == "align") {
      field.alignment = AlignmentOf(token.value);
    } else if (key == "font") {
      if (token.value.empty()) Fail("expected font= a font family name");
      field.font.family = token.value;
    } else if (key == "size") {
      field.font.sizePoints = SizeOf(token.value);
    } else if (key == "caption") {
      field.caption = FromUtf8(token.value);
    } else if (key == "alt") {
      field.alt = FromUtf8(token.value);
    } else if (key == "alt-from" && !token.value.empty()) {
      field.altFrom = FromUtf8(token.value);
    } else {
      Fail(
          "expected one of kind=, top=, left=, width=, height=, align=, font=, size=, bold, "
          "italic, caption=, pen=, alt=, alt-from=, found '" +
          token.raw + "'");
    }
  }

  SectionRole RoleOf(const std::string& value) const {
    if (value == "content") return SectionRole::Content;
    if (value == "part") return SectionRole::Part;
    if (value == "head") return SectionRole::TableHead;
    if (value == "row") return SectionRole::Row;
    if (value == "total") return SectionRole::Total;
    if (value == "artifact") return SectionRole::Artifact;
    Fail("expected tag=content, part, head, row, total or artifact, found '" + value + "'");
  }

  FieldKind KindOf(const std::string& value) const {
    if (value == "text") return FieldKind::Text;
    if (value == "image") return FieldKind::Image;
    if (value == "line") return FieldKind::Line;
    if (value == "box") return FieldKind::Box;
    if (value == "page") return FieldKind::PageNumber;
    if (value == "documentpage") return FieldKind::DocumentPageNumber;
    if (value == "title") return FieldKind::Title;
    Fail("expected kind=text, image, line, box, page, documentpage or title, found '" + value +
         "'");
  }

  Alignment AlignmentOf(const std::string& value) const {
    if (value == "0" || value == "left") return Alignment::Left;
    if (value == "1" || value == "right") return Alignment::Right;
    if (value == "2" || value == "centre" || value == "center") return Alignment::Center;
    Fail("expected align=0 (left), 1 (right) or 2 (centred), found '" + value + "'");
  }

  double SizeOf(const std::string& value) const {
    double size = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), size);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() ||
        !(size >= 1 && size <= 200)) {
      Fail("expected size= a font size from 1 to 200 points, found '" + value + "'");
    }
    return size;
  }

  std::string fileName_;
  std::string_view content_;
  size_t position_ = 0;
  size_t lineNumber_ = 0;
  std::vector<Token> tokens_;
  bool pageSeen_ = false;
  bool documentSeen_ = false;
  bool mailSeen_ = false;
  bool utf16_ = false;
  // Folded names seen so far, so that each check costs the same however
  // many came before.
  std::unordered_set<Text> sectionNames_;
  std::unordered_set<Text> fieldNames_;  // of the section being read
  Definition definition_;
};

[[noreturn]] void FailToRead(const std::string& path, const std::string& why) {
  throw RunTimeError(engine_err::kDefinition,
                     FromUtf8("cannot read report definition " + path + ": " + why), kEngineSource);
}

std::string ReadAll(int fd, const std::string& path) {
  std::string content;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailToRead(path, std::strerror(errno));
    if (got == 0) return content;
    content.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace

Definition ParseDefinition(std::string_view content, const std::string& fileName) {
  return Parser(content, fileName).Run();
}

Definition LoadDefinitionFile(const std::string& path) {
  posix::RegularFile file = posix::RegularFile::Open(path);
  if (file.Missing()) FailToRead(path, std::strerror(ENOENT));
  if (!file.Refusal().empty())
    FailToRead(path, "it is " + file.Refusal() + ", not an ordinary file");
  if (file.fd() < 0) FailToRead(path, std::strerror(file.Error()));
  return ParseDefinition(ReadAll(file.fd(), path), path);
}

}  // namespace qm::reportengine
