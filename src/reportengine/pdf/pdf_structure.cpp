#include "reportengine/pdf/pdf_structure.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "reportengine/pdf/pdf_syntax.h"

namespace qm::reportengine::pdf {
namespace {

// Elements and parent arrays are written at a cursor into room made for
// them beforehand: a report has millions, each of a few short pieces.
constexpr size_t kReferenceRoom = 15;  // "2147483647 0 R" and a separator
// A kid at its longest: " <</Type/MCR/Pg 2147483647 0 R/MCID 2147483647>>".
constexpr size_t kKidRoom = 50;
// The rest of an element besides its type, alternative text and attributes.
constexpr size_t kElementRoom = 64;
// A kid's record at its longest: an MCID on another page.
constexpr size_t kKidInts = 3 * sizeof(int);

char* Put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

char* PutReference(char* at, int id) { return Put(PutInteger(at, id), " 0 R"); }

char* PutInt(char* at, int value) {
  std::memcpy(at, &value, sizeof value);
  return at + sizeof value;
}

int ReadInt(const char* at) {
  int value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void AppendReference(std::string* out, int id) {
  AppendInteger(out, id);
  *out += " 0 R";
}

}  // namespace

const StructureTree::Bodies StructureTree::bodies_;
const StructureTree::MarkArrays StructureTree::markArrays_;

StructureTree::StructureTree(PdfFile& file) : file_(file), root_(file.NewObject()) {
  document_ = Open("Document", 0);
}

StructureTree::Element* StructureTree::Find(int id) {
  if (id == 0) return nullptr;  // the root, or a closed element's place
  for (const size_t i : {met_, met_ + 1, openCount_ - 1}) {
    if (i < openCount_ && open_[i].id == id) {
      met_ = i;
      return &open_[i];
    }
  }
  for (size_t i = openCount_; i-- > 0;) {
    if (open_[i].id == id) {
      met_ = i;
      return &open_[i];
    }
  }
  return nullptr;
}

int StructureTree::Open(const char* type, int parent, std::string_view alt,
                        std::string_view attributes) {
  const int id = file_.NewObject();
  if (parent != 0) {
    Element* found = Find(parent);
    if (!found) throw std::logic_error("a structure element under a closed one");
    found->kids.push_back({id, 0, 0});
  }
  if (openCount_ == open_.size()) open_.emplace_back();
  Element& e = open_[openCount_++];
  e.id = id;
  e.type = type;
  e.parent = parent;
  e.pageId = 0;
  // Most have neither, nor had the element that held the place.
  if (!alt.empty() || !e.alt.empty()) e.alt.assign(alt);
  if (!attributes.empty() || !e.attributes.empty()) e.attributes.assign(attributes);
  e.kids.clear();
  return id;
}

int StructureTree::Mark(int element, int pageId, std::string_view* type) {
  Element* open = Find(element);
  if (!open) throw std::logic_error("marked content of a closed structure element");
  *type = open->type;
  if (open->pageId == 0) open->pageId = pageId;
  const int mcid = static_cast<int>(pageMarks_.size());
  pageMarks_.push_back(element);
  open->kids.push_back({0, mcid, pageId});
  return mcid;
}

// The numbers as they are, to be put into words by Bodies::Append, put
// straight where the file keeps them.
void StructureTree::WriteRecord(const Element& e) {
  const size_t room =
      sizeof(ElementRecord) + e.alt.size() + e.attributes.size() + kKidInts * e.kids.size();
  char* const first = file_.BeginRecord(e.id, bodies_, room);
  // Field by field: a whole head put together first and copied stalled
  // the copy on its parts' stores.
  const char* type = e.type.data();
  std::memcpy(first + offsetof(ElementRecord, type), &type, sizeof type);
  char* at = first + offsetof(ElementRecord, parent);
  at = PutInt(PutInt(at, e.parent == 0 ? root_ : e.parent), e.pageId);
  at = PutInt(PutInt(at, static_cast<int>(e.alt.size())), static_cast<int>(e.attributes.size()));
  static_assert(offsetof(ElementRecord, attributesSize) + sizeof(uint32_t) ==
                sizeof(ElementRecord));
  at = Put(Put(at, e.alt), e.attributes);
  for (const Kid& kid : e.kids) {
    if (kid.element != 0) {
      at = PutInt(at, kid.element);
    } else if (kid.pageId == e.pageId) {
      at = PutInt(at, ~kid.mcid);
    } else {
      at = PutInt(PutInt(PutInt(at, 0), kid.mcid), kid.pageId);
    }
  }
  file_.EndRecord(at);
}

// Only what a reader needs: no /Type (it is optional), a lone kid without
// an array. An element with marked content among its kids names their page
// in /Pg: a kid that is a bare MCID is on that page (the page is not taken
// from the element's ancestors), one on another page is a reference to
// marked content with a /Pg of its own.
void StructureTree::Bodies::Append(std::string_view record, std::string* out) const {
  ElementRecord e;
  std::memcpy(&e, record.data(), sizeof e);
  const char* rest = record.data() + sizeof e;
  const std::string_view type(e.type);
  const std::string_view altText(rest, e.altSize);
  const std::string_view attributes(rest + e.altSize, e.attributesSize);
  const char* kids = rest + e.altSize + e.attributesSize;
  const size_t kidInts = static_cast<size_t>(record.data() + record.size() - kids) / sizeof(int);
  const std::string alt = altText.empty() ? std::string() : "/Alt " + TextString(altText);
  // Every kid takes an int of the record at least.
  const size_t room =
      kElementRoom + type.size() + alt.size() + attributes.size() + kKidRoom * kidInts;
  const size_t start = out->size();
  out->resize(start + room);
  char* at = out->data() + start;
  at = Put(at, "<</S/");
  at = Put(at, type);
  at = PutReference(Put(at, "/P "), e.parent);
  if (e.pageId != 0) at = PutReference(Put(at, "/Pg "), e.pageId);
  at = Put(at, alt);
  if (!attributes.empty()) at = Put(Put(at, "/A "), attributes);
  const auto next = [&kids] {
    const int value = ReadInt(kids);
    kids += sizeof value;
    return value;
  };
  const char* const end = record.data() + record.size();
  if (kids != end) {
    const bool array = kidInts > 1 && !(kidInts == 3 && ReadInt(kids) == 0);
    at = Put(at, array ? "/K[" : "/K ");
    for (bool first = true; kids != end; first = false) {
      if (!first) *at++ = ' ';
      const int kid = next();
      if (kid > 0) {
        at = PutReference(at, kid);
      } else if (kid < 0) {
        at = PutInteger(at, ~kid);
      } else {
        const int mcid = next();
        at = PutReference(Put(at, "<</Type/MCR/Pg "), next());
        at = Put(PutInteger(Put(at, "/MCID "), mcid), ">>");
      }
    }
    if (array) *at++ = ']';
  }
  at = Put(at, ">>");
  out->resize(static_cast<size_t>(at - out->data()));
}

void StructureTree::Close(int element) {
  Element* found = Find(element);
  if (!found) return;
  WriteRecord(*found);
  Forget(found);
}

// Its place stays empty, keeping its allocations, until those after it
// close too: the open elements stay in the order they were opened, so
// nothing moves (a row's cells close while the row is open).
void StructureTree::Forget(Element* element) {
  element->id = 0;
  while (openCount_ > 0 && open_[openCount_ - 1].id == 0) --openCount_;
}

void StructureTree::Unmark(int element) {
  Element* open = Find(element);
  if (!open || open->kids.empty() || open->kids.back().element != 0 || pageMarks_.empty() ||
      pageMarks_.back() != element ||
      static_cast<size_t>(open->kids.back().mcid) + 1 != pageMarks_.size()) {
    throw std::logic_error("taking back marked content that is not the last");
  }
  open->kids.pop_back();
  pageMarks_.pop_back();
  const bool marked = std::any_of(open->kids.begin(), open->kids.end(),
                                  [](const Kid& kid) { return kid.element == 0; });
  if (!marked) open->pageId = 0;
}

void StructureTree::Discard(int element) {
  Element* found = Find(element);
  if (!found || !found->kids.empty())
    throw std::logic_error("discarding a structure element with kids");
  if (Element* parent = Find(found->parent)) {
    auto& kids = parent->kids;
    const auto kid = std::find_if(kids.rbegin(), kids.rend(),
                                  [&](const Kid& k) { return k.element == element; });
    if (kid != kids.rend()) kids.erase(std::next(kid).base());
  }
  // Its number was handed out: nothing refers to it now.
  file_.WriteObject(element, "null");
  Forget(found);
}

bool StructureTree::EndPage(int pageIndex) {
  if (pageMarks_.empty()) return false;
  const int arrayId = file_.NewObject();
  file_.WriteRecord(
      arrayId, markArrays_,
      {reinterpret_cast<const char*>(pageMarks_.data()), sizeof(int) * pageMarks_.size()});
  parentTree_.emplace_back(pageIndex, arrayId);
  pageMarks_.clear();
  return true;
}

void StructureTree::MarkArrays::Append(std::string_view record, std::string* out) const {
  const size_t count = record.size() / sizeof(int);
  const size_t start = out->size();
  out->resize(start + 2 + kReferenceRoom * count);
  char* at = out->data() + start;
  *at++ = '[';
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) *at++ = i % 10 == 0 ? '\n' : ' ';
    at = PutReference(at, ReadInt(record.data() + i * sizeof(int)));
  }
  *at++ = ']';
  out->resize(static_cast<size_t>(at - out->data()));
}

int StructureTree::Finish() {
  // Children before their parents, as they were opened after them: the
  // document last.
  for (size_t i = openCount_; i-- > 0;) {
    if (open_[i].id != 0) Close(open_[i].id);
  }
  const int parentTreeId = file_.NewObject();
  std::string nums = "<< /Nums [";
  for (size_t i = 0; i < parentTree_.size(); ++i) {
    nums += i % 5 == 0 ? "\n" : " ";
    AppendInteger(&nums, parentTree_[i].first);
    nums.push_back(' ');
    AppendReference(&nums, parentTree_[i].second);
  }
  nums += "] >>";
  file_.WriteObject(parentTreeId, nums);
  std::string root = "<< /Type /StructTreeRoot /K [";
  AppendReference(&root, document_);
  root += "] /ParentTree ";
  AppendReference(&root, parentTreeId);
  root += " /ParentTreeNextKey ";
  AppendInteger(&root,
                parentTree_.empty() ? 0 : static_cast<int64_t>(parentTree_.back().first) + 1);
  root += " >>";
  file_.WriteObject(root_, root);
  return root_;
}

}  // namespace qm::reportengine::pdf
