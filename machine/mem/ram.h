// Guest RAM: one range of real addresses, big-endian, with a per-page "holds decoded code" mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sun4v {

// Told when a write lands on a page whose instructions some processor has decoded.
struct CodeWriteListener {
  virtual ~CodeWriteListener() = default;
  virtual void code_written(uint64_t ra, uint64_t len) = 0;
  // A page just gained decoded code: fast store paths that bypass the mark must drop it.
  virtual void code_page_marked(uint64_t ra_page) = 0;
};

class Ram {
 public:
  static constexpr unsigned kPageShift = 13;
  static constexpr uint64_t kPageSize = uint64_t{1} << kPageShift;

  Ram(uint64_t base, uint64_t size);
  Ram(const Ram &) = delete;
  Ram &operator=(const Ram &) = delete;

  uint64_t base() const { return base_; }
  uint64_t size() const { return size_; }
  bool contains(uint64_t ra, uint64_t len) const { return ra >= base_ && len <= size_ && ra - base_ <= size_ - len; }
  // Host pointer to [ra, ra + len), or nullptr when that is not all RAM (overflow-safe).
  uint8_t *ptr(uint64_t ra, uint64_t len) { return contains(ra, len) ? data_ + (ra - base_) : nullptr; }

  // Big-endian accesses; false outside RAM. Writes tell the code listeners.
  template <class T>
  bool read(uint64_t ra, T &v) {
    const uint8_t *p = ptr(ra, sizeof(T));
    if (!p) return false;
    v = load_be<T>(p);
    return true;
  }
  template <class T>
  bool write(uint64_t ra, T v) {
    uint8_t *p = ptr(ra, sizeof(T));
    if (!p) return false;
    store_be<T>(p, v);
    note_write(ra, sizeof(T));
    return true;
  }
  bool read_bytes(uint64_t ra, void *buf, uint64_t len);
  bool write_bytes(uint64_t ra, const void *buf, uint64_t len);

  // Decoded-code marks, one per 8 KiB page: the number of processors holding decoded
  // instructions of the page. A processor marks a page when it decodes its first instruction
  // there and unmarks it when stores have invalidated all of them, so that data pages that once
  // held code get their fast stores back.
  bool is_code_page(uint64_t ra) const { return code_[(ra - base_) >> kPageShift] != 0; }
  void mark_code_page(uint64_t ra);
  void clear_code_page(uint64_t ra) {
    uint8_t &m = code_[(ra - base_) >> kPageShift];
    if (m) --m;
  }
  // Call after writing guest memory through ptr(): invalidates decoded code there.
  void note_write(uint64_t ra, uint64_t len) {
    if (len == 0 || !contains(ra, len)) return;
    uint64_t first = (ra - base_) >> kPageShift, last = (ra + len - 1 - base_) >> kPageShift;
    if (last - first <= 1) {
      if (code_[first] | code_[last]) notify_code_write(ra, len);
      return;
    }
    for (uint64_t p = first; p <= last; ++p)
      if (code_[p]) {
        notify_code_write(ra, len);
        return;
      }
  }
  void add_listener(CodeWriteListener *l) { listeners_.push_back(l); }
  void remove_listener(CodeWriteListener *l);

  template <class T>
  static T load_be(const uint8_t *p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return from_be(v);
  }
  template <class T>
  static void store_be(uint8_t *p, T v) {
    v = from_be(v);
    std::memcpy(p, &v, sizeof(T));
  }
  template <class T>
  static T from_be(T v) {
    if constexpr (sizeof(T) == 1) return v;
    else if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(static_cast<uint16_t>(v)));
    else if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(static_cast<uint32_t>(v)));
    else return static_cast<T>(__builtin_bswap64(static_cast<uint64_t>(v)));
  }

  ~Ram();

 private:
  void notify_code_write(uint64_t ra, uint64_t len);
  uint64_t base_, size_;
  uint8_t *data_;
  std::vector<uint8_t> code_;
  std::vector<CodeWriteListener *> listeners_;
};

}  // namespace sun4v
