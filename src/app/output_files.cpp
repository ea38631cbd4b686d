/*
 * Checks a run's output paths before anything is written. SameFileRefusal compares each pair of
 * --save, --report and --trace. ExistingBackupRefusal refuses a --save path that is already taken,
 * unless it is an empty regular file. Both return the refusal text, beginning with progname, or
 * nullopt. Resolved makes names comparable as absolute, weakly canonical paths.
 */
#include "app/output_files.h"

#include <array>
#include <filesystem>
#include <utility>

namespace zelmo {
namespace {

namespace fs = std::filesystem;

// A file not yet there is resolved as far as its folders exist.
fs::path Resolved(const std::string& name) {
  std::error_code error;
  const fs::path absolute = fs::absolute(name, error);
  // When the absolute path cannot be formed, the name as given is normalized lexically instead.
  if (error) return fs::path(name).lexically_normal();
  const fs::path resolved = fs::weakly_canonical(absolute, error);
  // Symlinks are resolved only in the part of the path that exists; if that fails, the absolute
  // path is normalized lexically.
  return error ? absolute.lexically_normal() : resolved;
}

// Hard links are one file under two names.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  // equivalent returns false with an error for a path not yet there, so the resolved paths decide:
  // "out.hex" and "./out.hex" match before either exists.
  return fs::equivalent(a, b, error) || Resolved(a) == Resolved(b);
}

}  // namespace

std::optional<std::string> SameFileRefusal(const CommandLine& line, const std::string& progname) {
  const std::array<std::pair<const char*, const std::optional<std::string>*>, 3> files = {{
      {"save", &line.save_file},
      {"report", &line.report_file},
      {"trace", &line.trace_file},
  }};
  // The pairs are checked in this order: save/report, save/trace, report/trace; only the first
  // match is named, e.g. "--save and --trace".
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      const auto& [first, first_file] = files.at(i);
      const auto& [second, second_file] = files.at(j);
      if (*first_file && *second_file && SameFile(**first_file, **second_file)) {
        return progname + ": --" + first + " and --" + second + " name the same file";
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> ExistingBackupRefusal(const CommandLine& line,
                                                 const std::string& progname) {
  if (!line.save_file) return std::nullopt;
  std::error_code error;
  const fs::file_status status = fs::status(*line.save_file, error);
  // An unreadable status has type none, which counts as absent here.
  if (!fs::exists(status)) return std::nullopt;
  // If the size cannot be read, the file is refused.
  if (fs::is_regular_file(status) && fs::file_size(*line.save_file, error) == 0 && !error) {
    return std::nullopt;
  }
  return progname + ": " + *line.save_file + " exists; a backup is never replaced";
}

}  // namespace zelmo
