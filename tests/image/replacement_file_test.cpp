// A file replaced in one step or not at all.

#include "image/replacement_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/run_failure.h"
#include "captured_console.h"
#include "temp_folder.h"

namespace zelmo::image {
namespace {

// Returns the status of a RunFailure thrown by the step, or -1 when the step finishes without one.
int StatusOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const RunFailure& ended) {
    return ended.status;
  }
  return -1;
}

TEST(ReplacementFile, ReplacesInOneStepOrLeavesTheFileAsItWas) {
  testing::TempFolder folder;
  const std::string path = folder.File("board.hex");
  std::ofstream(path) << "the old backup\n";
  testing::CapturedConsole console;
  {
    // Destroyed without Replace, the object must leave the old content in place and no other file
    // in the folder.
    const ReplacementFile untouched(path, console.Get());  // a run that ends before Replace()
  }
  EXPECT_EQ(testing::FileContent(path), "the old backup\n");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"board.hex"});

  ReplacementFile file(path, console.Get());
  EXPECT_FALSE(file.Replace("a report of a run in progress\n"));
  // A second Replace is allowed, and its content wholly takes the place of the first.
  EXPECT_FALSE(file.Replace(":00000001FF\n"));  // again, whole
  EXPECT_EQ(testing::FileContent(path), ":00000001FF\n");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"board.hex"});
  struct stat made {};
  stat(path.c_str(), &made);
  // umask can only be read by setting it, so it is set to 0 and the old mask restored at once.
  const mode_t mask = umask(0);
  umask(mask);
  // The file ends up with the mode a plain new file gets: 0666 minus the umask.
  EXPECT_EQ(made.st_mode & 0777U, 0666U & ~mask);
  EXPECT_EQ(console.Err(), "");
}

TEST(ReplacementFile, APathThatCannotBeWrittenFailsAtOnce) {
  testing::TempFolder folder;
  mkdir(folder.File("folder").c_str(), 0700);
  const struct {
    std::string path;
    std::string err;
  } cases[] = {
      {folder.File("missing/board.hex"),
       "Cannot write " + folder.File("missing/board.hex") + ": No such file or directory\n"},
      {folder.File("folder"), "Cannot write " + folder.File("folder") + ": Is a directory\n"},
  };
  for (const auto& c : cases) {
    testing::CapturedConsole console;
    // The constructor itself fails with status 1 when the path can't be written, before any
    // Replace.
    EXPECT_EQ(StatusOf([&] { const ReplacementFile file(c.path, console.Get()); }), 1) << c.path;
    EXPECT_EQ(console.Err(), c.err);
  }
  rmdir(folder.File("folder").c_str());
  // An empty folder after removing the directory shows that the failed attempts left no stray file
  // behind.
  EXPECT_TRUE(folder.Names().empty());
}

}  // namespace
}  // namespace zelmo::image
