#include "reportengine/pdf/pdf_structure.h"

#include <stdexcept>

#include "reportengine/pdf/pdf_syntax.h"

namespace qm::reportengine::pdf {
namespace {

void AppendReference(std::string* out, int id) {
  AppendInteger(out, id);
  *out += " 0 R";
}

}  // namespace

StructureTree::StructureTree(PdfFile& file) : file_(file), root_(file.NewObject()) {
  document_ = Open("Document", 0);
}

int StructureTree::Open(const char* type, int parent, std::string alt, std::string attributes) {
  const int id = file_.NewObject();
  if (parent != 0) {
    auto found = open_.find(parent);
    if (found == open_.end()) throw std::logic_error("a structure element under a closed one");
    found->second.kids.push_back({id, 0, 0});
  }
  open_.emplace(id, Element{type, parent, 0, std::move(alt), std::move(attributes), {}});
  return id;
}

const std::string& StructureTree::TypeOf(int element) const { return open_.at(element).type; }

int StructureTree::Mark(int element, int pageId) {
  Element& open = open_.at(element);
  if (open.pageId == 0) open.pageId = pageId;
  const int mcid = static_cast<int>(pageMarks_.size());
  pageMarks_.push_back(element);
  open.kids.push_back({0, mcid, pageId});
  return mcid;
}

void StructureTree::Close(int element) {
  auto found = open_.find(element);
  if (found == open_.end()) return;
  const Element& e = found->second;
  std::string body = "<< /Type /StructElem /S /" + e.type + " /P ";
  AppendReference(&body, e.parent == 0 ? root_ : e.parent);
  if (e.pageId != 0) {
    body += " /Pg ";
    AppendReference(&body, e.pageId);
  }
  if (!e.alt.empty()) body += " /Alt " + TextString(e.alt);
  if (!e.attributes.empty()) body += " /A " + e.attributes;
  if (!e.kids.empty()) {
    body += " /K [";
    for (const Kid& kid : e.kids) {
      body.push_back(' ');
      if (kid.element != 0) {
        AppendReference(&body, kid.element);
      } else if (kid.pageId == e.pageId) {
        AppendInteger(&body, kid.mcid);
      } else {
        // Marked content on another page than the element's own.
        body += "<< /Type /MCR /Pg ";
        AppendReference(&body, kid.pageId);
        body += " /MCID ";
        AppendInteger(&body, kid.mcid);
        body += " >>";
      }
    }
    body += " ]";
  }
  body += " >>";
  file_.WriteObject(element, body);
  open_.erase(found);
}

bool StructureTree::EndPage(int pageIndex) {
  if (pageMarks_.empty()) return false;
  const int arrayId = file_.NewObject();
  std::string array = "[";
  for (size_t i = 0; i < pageMarks_.size(); ++i) {
    array += i % 10 == 0 ? "\n" : " ";
    AppendReference(&array, pageMarks_[i]);
  }
  array += "]";
  file_.WriteObject(arrayId, array);
  parentTree_.emplace_back(pageIndex, arrayId);
  pageMarks_.clear();
  return true;
}

int StructureTree::Finish() {
  // Children before their parents: the document last.
  while (open_.size() > 1) {
    for (auto it = open_.begin(); it != open_.end(); ++it) {
      const int id = it->first;
      if (id == document_) continue;
      bool hasOpenKid = false;
      for (const Kid& kid : it->second.kids) hasOpenKid = hasOpenKid || open_.count(kid.element);
      if (!hasOpenKid) {
        Close(id);
        break;
      }
    }
  }
  Close(document_);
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
