#pragma once
// A fresh folder for one test, under TMPDIR (or /tmp), open to a child that
// runs as another user. Tests pass full paths (file()), since the current
// folder is shared by the whole process.

#include <string>
#include <string_view>

namespace testing_support {

// A fresh temporary folder, removed with its contents at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace testing_support
