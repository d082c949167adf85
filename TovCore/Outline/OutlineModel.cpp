/*
 * Converts an outline node to and from JSON for both the plain and the key-ordered JSON type, with
 * one template writing both and the ordered reader handing over to the plain one.
 */
#include "TovCore/Outline/OutlineModel.h"

#include <string>
#include <vector>

namespace tov {

namespace {

template <class J>
J nodeJson(const OutlineNode& node) {
  J j = J::object();
  j["id"] = node.id;
  j["title"] = node.title;
  json::putOptional(j, "anchorMs", node.anchorMs);
  // Stays an empty array for a node without points, since reading requires the key.
  J children = J::array();
  for (const QString& child : node.children)
    children.push_back(child);
  j["children"] = std::move(children);
  return j;
}

} // namespace

void to_json(json::Json& j, const OutlineNode& node) {
  j = nodeJson<json::Json>(node);
}

void to_json(json::OrderedJson& j, const OutlineNode& node) {
  j = nodeJson<json::OrderedJson>(node);
}

void from_json(const json::Json& j, OutlineNode& node) {
  // Fields are read into a local node, so a read that throws halfway leaves the caller's node
  // unchanged.
  OutlineNode decoded;
  decoded.id = json::requiredField<QString>(j, "id");
  decoded.title = json::requiredField<QString>(j, "title");
  decoded.anchorMs = json::optionalField<std::int64_t>(j, "anchorMs");
  for (const auto& child : json::requiredField<std::vector<QString>>(j, "children"))
    decoded.children.append(child);
  node = std::move(decoded);
}

void from_json(const json::OrderedJson& j, OutlineNode& node) {
  from_json(json::Json(j), node);
}

} // namespace tov
