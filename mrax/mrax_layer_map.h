// A map from layer name to a value, ordered by name. A network asks for its layers in the same
// order on every pass, so the map remembers that order and a lookup is one string comparison.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace MRAX {

template <typename T>
class LayerMap {
 public:
  using Entries = std::map<std::string, T, std::less<>>;

  LayerMap() = default;
  LayerMap(const LayerMap&) = delete;
  LayerMap& operator=(const LayerMap&) = delete;

  // Null when the layer has no entry.
  T* find(const char* name) {
    if (entries_.empty()) return nullptr;
    if (next_ == visited_.size()) next_ = 0;
    if (!visited_.empty() && std::strcmp(visited_[next_]->first.c_str(), name) == 0) {
      return &visited_[next_++]->second;
    }
    return search(name);
  }

  // Creates the entry when it is missing.
  T& operator[](const char* name) {
    T* value = find(name);
    return value != nullptr ? *value : visit(&*entries_.try_emplace(name).first);
  }

  void assign(std::string_view name, const T& value) {
    entries_.insert_or_assign(std::string(name), value);
  }

  void clear() {
    entries_.clear();
    visited_.clear();
    next_ = 0;
  }

  [[nodiscard]] const Entries& entries() const { return entries_; }

 private:
  using Entry = typename Entries::value_type;

  [[gnu::noinline]] T* search(std::string_view name) {
    const auto found = entries_.find(name);
    return found != entries_.end() ? &visit(&*found) : nullptr;
  }

  T& visit(Entry* entry) {
    const size_t position = std::find(visited_.begin(), visited_.end(), entry) - visited_.begin();
    if (position == visited_.size()) visited_.push_back(entry);
    next_ = position + 1;
    return entry->second;
  }

  Entries entries_;
  std::vector<Entry*> visited_;  // in the order of their first lookup
  size_t next_ = 0;              // where in visited_ the next lookup is expected
};

}  // namespace MRAX
