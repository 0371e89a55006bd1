// The coefficient file: its number text, its 128-byte buffer, its failures and the file system
// under it.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "output/CoefficientFile.h"
#include "output/PosixFileSystem.h"
#include "tests/support/Files.h"

using namespace phugoid;

namespace {

// Checks how coefficient records become text and how that text reaches a file. The first tests
// compare single numbers and lines with literal strings. The next group drives CoefficientFile
// over an in-memory file system with scripted failures, so that exact bytes, write sizes and error
// messages can be checked. The last group goes through PosixFileSystem into a real folder, where
// links, held files and system limits matter. A record's path is the same in both: Recreate keeps
// the earlier file and opens an empty one, AppendRecord buffers text and writes full blocks, and
// Finish writes the remainder and closes.
std::string Zeros(int count) { return std::string(count, '0'); }

// The width is fixed: a sign or space, one digit, the point, 14 digits, E, the exponent's sign and
// its four digits, 1+1+1+14+1+1+4 = 23 characters. The block arithmetic of the later tests rests
// on this width.
TEST(CoefficientNumberText, WritesFifteenDigitsAndFourExponentDigits)
{
    struct Case {
        long double value;
        std::string text;
    };
    // The pair around 9.999999999999995 pins the rounding at the 15th digit: ...951 rounds up,
    // carries through every nine and raises the exponent to 1, while ...949 stays all nines.
    // Negative zero keeps its sign. The last two values lie near the ends of the 80-bit long
    // double range, 0x1p-16445 being its smallest subnormal, so they need all four exponent
    // digits.
    for (const Case& c :
         std::initializer_list<Case>{{1, " 1." + Zeros(14) + "E+0000"},
                                     {-0.5L, "-5." + Zeros(14) + "E-0001"},
                                     {0, " 0." + Zeros(14) + "E+0000"},
                                     {-0.0L, "-0." + Zeros(14) + "E+0000"},
                                     {2.0L / 3, " 6." + std::string(13, '6') + "7E-0001"},
                                     {1.0L / 3, " 3." + std::string(14, '3') + "E-0001"},
                                     {9.9999999999999951L, " 1." + Zeros(14) + "E+0001"},
                                     {9.9999999999999949L, " 9." + std::string(14, '9') + "E+0000"},
                                     {7e-20L, " 7." + Zeros(14) + "E-0020"},
                                     {3e-12L, " 3." + Zeros(14) + "E-0012"},
                                     {0.25L, " 2.5" + Zeros(13) + "E-0001"},
                                     {1e4932L, " 1." + Zeros(14) + "E+4932"},
                                     {0x1p-16445L, " 3.64519953188247E-4951"}}) {
        const std::string text = CoefficientNumberText(c.value);
        // Hexfloat shows the exact bits of a failing value, where a decimal print could make the
        // two neighbours near 10 look alike.
        EXPECT_EQ(text, c.text) << std::hexfloat << c.value;
        EXPECT_EQ(text.size(), 23u);
    }
}

// Two numbers of 23 characters and one space between them make 47, and CR LF brings the line to 49
// bytes. The second number brings its own leading space or sign, which is why two spaces show
// before a positive one.
TEST(CoefficientLine, IsFortySevenCharactersAndCrLf)
{
    EXPECT_EQ(CoefficientLine(0.25L, 1),
              " 2.5" + Zeros(13) + "E-0001  1." + Zeros(14) + "E+0000\r\n");
    EXPECT_EQ(CoefficientLine(0.25L, 1).size(), 49u);
    EXPECT_EQ(CoefficientLine(1, 0), " 1." + Zeros(14) + "E+0000  0." + Zeros(14) + "E+0000\r\n");
}

// An in-memory file system that can fail any operation: failures[operation] holds the codes of
// its next calls, 0 for success.
class FakeFileSystem : public FileSystem {
public:
    std::map<std::string, std::string> files;
    std::map<std::string, std::vector<int>> failures;
    std::vector<std::size_t> writes;  // the size of every write, in order
    int openHandles = 0;

    int Keep(const std::string& path, const std::string& keptPath) override
    {
        if (const int code = Next("keep"))
            return code;
        // A missing or empty file is not kept and still counts as success, so an older kept file
        // survives a start that wrote nothing. The count check also stops operator[] from adding
        // an entry for a missing path.
        if (files.count(path) && !files[path].empty())
            files[keptPath] = files.extract(path).mapped();
        return 0;
    }
    int Delete(const std::string& path) override
    {
        if (const int code = Next("delete"))
            return code;
        files.erase(path);
        return 0;
    }
    int Create(const std::string& path, Handle& handle) override
    {
        if (const int code = Next("create"))
            return code;
        // Creating truncates an existing entry or adds an empty one, so a test sees an empty file
        // as soon as the call succeeds.
        files[path].clear();
        // Write gets only a handle, so the path is remembered here. There is one such path and one
        // fixed handle, which means that bytes go to the file created last.
        opened = path;
        ++openHandles;
        handle = 7;
        return 0;
    }
    int Write(Handle handle, const char* bytes, std::size_t count) override
    {
        EXPECT_EQ(handle, 7);
        // The size is recorded before the scripted failure is looked up, so a failed attempt
        // counts in `writes` although its bytes never reach `files`.
        writes.push_back(count);
        if (const int code = Next("write"))
            return code;
        files[opened].append(bytes, count);
        return 0;
    }
    int Close(Handle handle) override
    {
        EXPECT_EQ(handle, 7);
        // The handle counts as released even when the close then reports a failure.
        --openHandles;
        return Next("close");
    }
    // What the coefficient file never does.
    int OpenRows(const std::string&, Handle&) override { return Unused(); }
    int CreateReplacement(const std::string&, Replacement&) override { return Unused(); }
    int PutInPlace(Replacement&) override { return Unused(); }
    void Discard(Replacement&) override { Unused(); }
    int Sync(Handle) override { return Unused(); }

private:
    // The failure is recorded without ending the test, so a nonzero code is still returned and the
    // caller sees a failed operation.
    int Unused()
    {
        ADD_FAILURE() << "not an operation of the coefficient file";
        return 1117;
    }
    // Takes the oldest scripted code off the operation's queue. Once the queue is empty each call
    // succeeds, so {112} fails exactly one write and lets the following ones through.
    int Next(const std::string& operation)
    {
        std::vector<int>& codes = failures[operation];
        if (codes.empty())
            return 0;
        const int code = codes.front();
        codes.erase(codes.begin());
        return code;
    }
    std::string opened;
};

// Turns the outcome of an action into a string that can be compared in one expectation. Only
// EInOutError is caught; any other exception passes through and fails the test.
template <class Action>
std::string InOutMessage(Action action)
{
    try {
        action();
    } catch (const EInOutError& error) {
        return error.what();
    }
    return "no error";
}

class CoefficientFileBuffering : public ::testing::Test {
protected:
    // Must be declared before `file`, whose initializer takes it; members are also destroyed in
    // reverse order, so the file goes first.
    FakeFileSystem fileSystem;
    CoefficientFile file{fileSystem, coefficientFilePath};
    // Returns a reference to the live contents, so a test that needs an earlier state must copy
    // it. The lookup adds an empty entry when the path is missing, so this cannot show that a file
    // does not exist.
    const std::string& Disk() { return fileSystem.files[coefficientFilePath]; }
};

// With 49 bytes a record, two records leave 98 bytes in the buffer and nothing on disk. The third
// makes 147: a block of 128 is written in the middle of the line, and the last 19 bytes wait for
// Finish.
TEST_F(CoefficientFileBuffering, BytesReachTheDiskInWholeBlocks)
{
    fileSystem.files[coefficientFilePath] = "left from an earlier start";
    file.Recreate();
    EXPECT_EQ(Disk(), "");
    const std::string line = CoefficientLine(0.25L, 1);
    file.AppendRecord(0.25L, 1);
    EXPECT_EQ(Disk().size(), 0u);
    file.AppendRecord(0.25L, 1);
    EXPECT_EQ(Disk().size(), 0u);
    file.AppendRecord(0.25L, 1);
    EXPECT_EQ(Disk(), (line + line + line).substr(0, 128));
    file.Finish();
    EXPECT_EQ(Disk(), line + line + line);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(fileSystem.openHandles, 0);
}

// Finish on an empty buffer makes no write call at all, not even one of zero bytes.
TEST_F(CoefficientFileBuffering, AFileWithNoRecordIsLeftEmpty)
{
    fileSystem.files[coefficientFilePath] = "old";
    file.Recreate();
    file.Finish();
    EXPECT_EQ(Disk(), "");
    EXPECT_EQ(fileSystem.writes.size(), 0u);
}

TEST_F(CoefficientFileBuffering, TheRecordsOfTheStartBeforeAreKeptOnce)
{
    const std::string kept = std::string(coefficientFilePath) + ".1";
    fileSystem.files[coefficientFilePath] = "yesterday";
    file.Recreate();
    EXPECT_EQ(fileSystem.files[kept], "yesterday");
    EXPECT_EQ(Disk(), "");
    file.Finish();

    // An empty file leaves the kept one as it was.
    CoefficientFile again(fileSystem, coefficientFilePath);
    again.Recreate();
    EXPECT_EQ(fileSystem.files[kept], "yesterday");
    again.Finish();

    // A failure to keep them is reported, and the file is left as it is.
    fileSystem.files[coefficientFilePath] = "today";
    fileSystem.failures["keep"] = {5};
    // The unchanged contents below show that Recreate stops at a failed keep, before it deletes or
    // creates anything. Going on would destroy the only copy of these records.
    CoefficientFile failing(fileSystem, coefficientFilePath);
    EXPECT_EQ(InOutMessage([&] { failing.Recreate(); }), "File access denied");
    EXPECT_FALSE(failing.IsOpen());
    EXPECT_EQ(Disk(), "today");
    EXPECT_EQ(fileSystem.files[kept], "yesterday");
}

// Both the delete and the create fail, but the user sees one error, that of the create. Each later
// record then fails with 103, while Finish on a file that was never opened does nothing.
TEST_F(CoefficientFileBuffering, AMissingDriveLeavesTheFileClosed)
{
    fileSystem.failures["delete"] = {3};
    fileSystem.failures["create"] = {3};
    EXPECT_EQ(InOutMessage([&] { file.Recreate(); }), "Invalid filename");
    EXPECT_FALSE(file.IsOpen());
    // The second round shows that a failed append changes no state: the error comes back the same
    // each time.
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(InOutMessage([&] { file.AppendRecord(0.25L, 1); }), "I/O error 103");
    EXPECT_EQ(InOutMessage([&] { file.Finish(); }), "no error") << "the window can close";
    EXPECT_TRUE(fileSystem.writes.empty());
    // Uses count instead of Disk(), which would itself add the entry whose absence is checked.
    EXPECT_EQ(fileSystem.files.count(coefficientFilePath), 0u);
}

// A failed delete alone does not matter, because the create that follows empties the file anyway;
// only a create that fails stops the start.
TEST_F(CoefficientFileBuffering, AFailedDeleteIsReportedNowhere)
{
    fileSystem.failures["delete"] = {5};
    EXPECT_NO_THROW(file.Recreate());
    EXPECT_TRUE(file.IsOpen());
}

TEST_F(CoefficientFileBuffering, AFailedBlockWriteLosesTheBlockAndTheRestOfItsPiece)
{
    file.Recreate();
    for (int record = 0; record < 5; ++record)
        file.AppendRecord(0.25L, 1);  // 245 bytes: one block on disk, 117 buffered
    // A copy, because the contents behind Disk() change with the writes below.
    const std::string firstBlock = Disk();
    ASSERT_EQ(firstBlock.size(), 128u);
    // The next amplitude fills the buffer at its 11th character; that block write fails.
    fileSystem.failures["write"] = {112};
    // 117 buffered bytes plus 11 characters of the amplitude fill the 128, and that write fails.
    // The buffered bytes, those 11 characters and the amplitude's other 12 are dropped. The rest
    // of the record still enters the empty buffer although the call ends in an error.
    EXPECT_EQ(InOutMessage([&] { file.AppendRecord(-0.5L, 0.75L); }), "I/O error 112");
    EXPECT_TRUE(file.IsOpen());
    file.AppendRecord(1, 0);
    file.Finish();
    // What survives is 1 + 23 + 2 = 26 bytes of the failed record and 49 of the next, 75 in all,
    // which Finish writes as one short block.
    const std::string rest = " " + CoefficientNumberText(0.75L) + "\r\n" + CoefficientLine(1, 0);
    EXPECT_EQ(Disk(), firstBlock + rest)
        << "the amplitude's piece is lost; the separator, the ratio and CR LF stay";
    EXPECT_EQ(fileSystem.writes, (std::vector<std::size_t>{128, 128, rest.size()}));
}

// The failed write empties the buffer but skips the close, so a second Finish has only the close
// left to do. The 49 bytes are gone and are not tried again.
TEST_F(CoefficientFileBuffering, AFailedFinalWriteKeepsTheFileOpenWithAnEmptyBuffer)
{
    file.Recreate();
    file.AppendRecord(0.25L, 1);
    fileSystem.failures["write"] = {112};
    EXPECT_EQ(InOutMessage([&] { file.Finish(); }), "I/O error 112");
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(InOutMessage([&] { file.Finish(); }), "no error");
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Disk(), "");
    EXPECT_EQ(fileSystem.writes.size(), 1u) << "nothing left to write the second time";
}

// After a failed close the file still counts as closed, so the handle is not closed a second time.
TEST_F(CoefficientFileBuffering, AFailedCloseIsReported)
{
    file.Recreate();
    fileSystem.failures["close"] = {1117};
    EXPECT_EQ(InOutMessage([&] { file.Finish(); }), "I/O error 1117");
    EXPECT_FALSE(file.IsOpen());
}

class OnDisk : public test::InFolder {
protected:
    static std::string Read(const std::filesystem::path& path) { return test::ReadFile(path); }
};

// The path of the coefficient file names drive D:, and the map given to PosixFileSystem decides
// which folder that is. The sizes 0 and 128 repeat the block behaviour of the in-memory tests on a
// real file.
TEST_F(OnDisk, DriveDStandsForTheGivenFolder)
{
    std::ofstream(folder / "koef.txt") << "left from an earlier start";
    PosixFileSystem fileSystem({{'D', folder.string()}});
    CoefficientFile file(fileSystem, coefficientFilePath);
    file.Recreate();
    EXPECT_EQ(std::filesystem::file_size(folder / "koef.txt"), 0u);
    for (int record = 0; record < 3; ++record)
        file.AppendRecord(0.25L, 1);
    EXPECT_EQ(std::filesystem::file_size(folder / "koef.txt"), 128u);
    file.Finish();
    EXPECT_EQ(Read(folder / "koef.txt"),
              CoefficientLine(0.25L, 1) + CoefficientLine(0.25L, 1) + CoefficientLine(0.25L, 1));
}

TEST_F(OnDisk, PathsMapOntoTheFolders)
{
    const PosixFileSystem fileSystem({{'D', folder.string()}});
    // The name within drive D:'s folder, as its descriptor sees it.
    const auto inDriveD = [&](const std::string& path) -> std::optional<std::string> {
        const std::optional<PosixFileSystem::Location> where = fileSystem.Locate(path);
        if (!where)
            return std::nullopt;
        struct stat named, drive;
        // The order of these conditions matters: both structures start uninitialised, so the inode
        // numbers may be compared only after both calls have succeeded.
        if (fstat(where->folder, &drive) != 0 ||
            fstatat(AT_FDCWD, folder.c_str(), &named, 0) != 0 || drive.st_ino != named.st_ino)
            return "elsewhere: " + where->name;
        return where->name;
    };
    // Drive letters match in either case, backslashes become slashes, and a path without a
    // backslash after the colon starts at the drive's folder too. An unmapped drive gives no
    // location, while a path without a drive letter passes unchanged.
    EXPECT_EQ(inDriveD("d:\\koef.txt"), "koef.txt");
    EXPECT_EQ(inDriveD("D:\\sub\\koef.txt"), "sub/koef.txt");
    EXPECT_EQ(inDriveD("d:koef.txt"), "koef.txt");
    EXPECT_EQ(inDriveD("e:\\koef.txt"), std::nullopt);
    EXPECT_EQ(inDriveD("/tmp/koef.txt"), "elsewhere: /tmp/koef.txt");
    EXPECT_EQ(inDriveD("koef.txt"), "elsewhere: koef.txt");
    // A drive mapped to a folder that does not exist behaves like an unmapped one.
    const PosixFileSystem gone({{'D', (folder / "gone").string()}});
    EXPECT_EQ(gone.Locate("d:\\koef.txt"), std::nullopt);
}

TEST_F(OnDisk, CreationFailuresCarryTheSystemsCode)
{
    PosixFileSystem fileSystem({{'D', folder.string()}});
    struct Case {
        std::string path;
        const char* message;
    };
    // A folder bearing the file's name makes the third case fail on the kind of entry, not on a
    // missing path.
    std::filesystem::create_directories(folder / "koef.txt.d");
    for (const Case& c : std::initializer_list<Case>{{"x:\\koef.txt", "Invalid filename"},
                                                     {"d:\\missing\\koef.txt", "Invalid filename"},
                                                     {"d:\\koef.txt.d", "File access denied"}}) {
        CoefficientFile file(fileSystem, c.path);
        EXPECT_EQ(InOutMessage([&] { file.Recreate(); }), c.message) << c.path;
        EXPECT_FALSE(file.IsOpen());
    }
    if (getuid() != 0) {  // root may write anywhere
        // Reading and searching stay allowed, so the folder can still be opened and looked
        // through; only adding a new entry to it is refused.
        std::filesystem::permissions(
            folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        CoefficientFile file(fileSystem, coefficientFilePath);
        EXPECT_EQ(InOutMessage([&] { file.Recreate(); }), "File access denied");
    }
}

TEST_F(OnDisk, OnlyOurOwnFilesAreDeleted)
{
    PosixFileSystem fileSystem({{'D', folder.string()}});
    // The message is taken before the file is finished, and Finish runs only after a successful
    // open, so an error can come only from Recreate.
    const auto recreate = [&](const std::string& name) {
        CoefficientFile file(fileSystem, "d:\\" + name);
        const std::string message = InOutMessage([&] { file.Recreate(); });
        if (file.IsOpen())
            file.Finish();
        return message;
    };

    // A FIFO must be refused rather than opened for writing, since such an open can wait for a
    // reader without end.
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(recreate("fifo"), "File access denied");
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "fifo"));

    // The inner folder makes a removal visible: neither the folder nor what it holds may
    // disappear.
    std::filesystem::create_directories(folder / "folder" / "inside");
    EXPECT_EQ(recreate("folder"), "File access denied");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "folder" / "inside"));

    // A link is replaced by a file of our own; what it pointed to stays as it was.
    std::ofstream(folder / "target") << "not ours";
    std::filesystem::create_symlink(folder / "target", folder / "link");
    EXPECT_EQ(recreate("link"), "no error");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "link"));
    EXPECT_EQ(std::filesystem::file_size(folder / "link"), 0u);
    EXPECT_EQ(Read(folder / "target"), "not ours");
}

// A second instance on the same folder neither deletes nor truncates a file that the first holds
// open, under its name or through a link to it: it fails with code 32.
TEST_F(OnDisk, ASecondInstanceLeavesAnOpenFileWhole)
{
    PosixFileSystem firstSystem({{'D', folder.string()}});
    CoefficientFile first(firstSystem, coefficientFilePath);
    first.Recreate();
    for (int record = 0; record < 3; ++record)
        first.AppendRecord(0.25L, 1);
    // A hard link is a second name of the same inode, so comparing paths could not reveal it as
    // the held file; the symbolic link below has to be followed to find that out.
    std::filesystem::create_hard_link(folder / "koef.txt", folder / "hard.txt");
    std::filesystem::create_symlink("koef.txt", folder / "soft.txt");

    // A separate file system object has no knowledge of what the first one opened, so the refusal
    // has to come from the file itself.
    PosixFileSystem secondSystem({{'D', folder.string()}});
    for (const char* path : {"d:\\koef.txt", "D:\\hard.txt", "d:\\soft.txt"}) {
        CoefficientFile second(secondSystem, path);
        EXPECT_EQ(InOutMessage([&] { second.Recreate(); }), "I/O error 32") << path;
        EXPECT_FALSE(second.IsOpen());
        EXPECT_EQ(std::filesystem::file_size(folder / "koef.txt"), 128u) << path;
    }
    // A link to a file that nobody holds would be replaced, but here the refusal comes before the
    // link is removed.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "soft.txt"));
    first.Finish();
    EXPECT_EQ(Read(folder / "koef.txt"),
              CoefficientLine(0.25L, 1) + CoefficientLine(0.25L, 1) + CoefficientLine(0.25L, 1));

    // Once the first has finished, the file is free.
    CoefficientFile third(secondSystem, coefficientFilePath);
    third.Recreate();
    EXPECT_EQ(std::filesystem::file_size(folder / "koef.txt"), 0u);
    third.Finish();
}

// The records of the start before are kept as koef.txt.1, in place of an older one, unless an
// instance holds either file: a held file is neither moved nor copied.
TEST_F(OnDisk, TheRecordsOfTheStartBeforeAreKeptUnlessTheFileIsHeld)
{
    PosixFileSystem fileSystem({{'D', folder.string()}});
    std::ofstream(folder / "koef.txt") << "yesterday";
    std::ofstream(folder / "koef.txt.1") << "the day before";
    CoefficientFile first(fileSystem, coefficientFilePath);
    first.Recreate();
    EXPECT_EQ(Read(folder / "koef.txt.1"), "yesterday");
    EXPECT_EQ(std::filesystem::file_size(folder / "koef.txt"), 0u);
    for (int record = 0; record < 3; ++record)
        first.AppendRecord(0.25L, 1);  // 128 bytes on disk

    CoefficientFile second(fileSystem, coefficientFilePath);
    // The refusal must also come before the keeping step; otherwise 128 bytes of an unfinished run
    // would replace "yesterday" under the kept name.
    EXPECT_EQ(InOutMessage([&] { second.Recreate(); }), "I/O error 32");
    EXPECT_EQ(Read(folder / "koef.txt.1"), "yesterday");
    EXPECT_EQ(std::filesystem::file_size(folder / "koef.txt"), 128u);

    first.Finish();
    const std::string records = Read(folder / "koef.txt");

    // Held under the kept name: the file is not kept in its place.
    CoefficientFile holder(fileSystem, "d:\\koef.txt.1");
    // Recreating the kept file is itself a start with earlier records, so "yesterday" moves on to
    // koef.txt.1.1, and an empty koef.txt.1 is now held.
    holder.Recreate();
    EXPECT_EQ(Read(folder / "koef.txt.1.1"), "yesterday");
    CoefficientFile third(fileSystem, coefficientFilePath);
    EXPECT_EQ(InOutMessage([&] { third.Recreate(); }), "I/O error 32");
    EXPECT_EQ(Read(folder / "koef.txt"), records);
    // Releases the kept name first, so that the next failure comes from the folder put in its
    // place and not from the hold.
    holder.Finish();

    // Where they cannot be kept, the file stays as it is.
    std::filesystem::remove(folder / "koef.txt.1");
    std::filesystem::create_directories(folder / "koef.txt.1");
    CoefficientFile blocked(fileSystem, coefficientFilePath);
    EXPECT_EQ(InOutMessage([&] { blocked.Recreate(); }), "File access denied");
    EXPECT_FALSE(blocked.IsOpen());
    EXPECT_EQ(Read(folder / "koef.txt"), records);
}

// A start folder whose path is longer than the system takes at once serves as drive D:.
TEST_F(OnDisk, AStartFolderOfAnyDepthServes)
{
    // The working directory belongs to the whole process, so this descriptor is the way back to it
    // for the tests that follow.
    const int start = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(start, 0);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    // A name of 200 characters is within Linux's limit of 255 for one component, but 25 levels
    // with their slashes add 25 * 201 = 5025 characters, beyond the 4096 that a single path may
    // have. The folders are therefore made and entered one by one.
    const std::string step(200, 'd');
    for (int depth = 0; depth < 25; ++depth)
        ASSERT_TRUE(mkdir(step.c_str(), 0700) == 0 && chdir(step.c_str()) == 0);
    {
        PosixFileSystem fileSystem = PosixFileSystem::AtWorkingDirectory();
        CoefficientFile file(fileSystem, coefficientFilePath);
        EXPECT_EQ(InOutMessage([&] { file.Recreate(); }), "no error");
        file.AppendRecord(0.25L, 1);
        file.Finish();
    }
    // The relative name works because the process still stands in the deepest folder.
    EXPECT_EQ(Read("koef.txt"), CoefficientLine(0.25L, 1));
    // Back up, removing the folders on the way: they are too deep to remove by their paths.
    unlink("koef.txt");
    // Each round leaves a folder and then removes it. rmdir takes only empty folders, which is why
    // the file had to go first.
    for (int depth = 0; depth < 25; ++depth)
        ASSERT_TRUE(chdir("..") == 0 && rmdir(step.c_str()) == 0);
    ASSERT_EQ(fchdir(start), 0);
    close(start);
}

TEST_F(OnDisk, SameFileFollowsLinksDanglingOnesToo)
{
    const PosixFileSystem fileSystem({{'D', folder.string()}});
    std::filesystem::create_directories(folder / "sub");
    std::ofstream(folder / "kept.txt") << "kept";
    std::filesystem::create_hard_link(folder / "kept.txt", folder / "hard.txt");
    std::filesystem::create_symlink("kept.txt", folder / "soft.txt");
    std::filesystem::create_symlink("k.csv", folder / "dangling.csv");
    // A link's relative target is resolved from the folder that holds the link: sub/chain.csv
    // leads to dangling.csv one level up, and from there to k.csv, which does not exist.
    std::filesystem::create_symlink("../dangling.csv", folder / "sub" / "chain.csv");
    std::filesystem::create_symlink("sub", folder / "subLink");
    struct Case {
        const char* first;
        const char* second;
        bool same;
    };
    // Existing files match through either kind of link. For files not yet made, the folder and the
    // final name after following links decide: k.csv and sub/k.csv share a name but not a folder,
    // and a name in a missing folder matches nothing.
    for (const Case& c : std::initializer_list<Case>{{"d:\\kept.txt", "kept.txt", true},
                                                     {"d:\\kept.txt", "./sub/../kept.txt", true},
                                                     {"d:\\kept.txt", "hard.txt", true},
                                                     {"d:\\kept.txt", "soft.txt", true},
                                                     {"d:\\k.csv", "dangling.csv", true},
                                                     {"d:\\k.csv", "sub/chain.csv", true},
                                                     {"d:\\k.csv", "subLink/chain.csv", true},
                                                     {"d:\\new.txt", "./new.txt", true},
                                                     {"d:\\sub\\new.txt", "subLink/new.txt", true},
                                                     {"d:\\kept.txt", "k.csv", false},
                                                     {"d:\\k.csv", "sub/k.csv", false},
                                                     {"d:\\new.txt", "missing/new.txt", false}}) {
        const std::optional<PosixFileSystem::Location> first = fileSystem.Locate(c.first);
        ASSERT_TRUE(first);
        // The second as the working directory names it.
        const PosixFileSystem::Location second{first->folder, c.second};
        EXPECT_EQ(SameFile(*first, second), c.same) << c.first << " and " << c.second;
    }
}

TEST_F(OnDisk, ABlockWrittenOnlyInPartIsTakenBackWhole)
{
    // In a child process whose files may not grow beyond 200 bytes, the second block of 128
    // bytes fits only in part; the system reports EFBIG (disk full, 112) after writing 72 bytes.
    const std::string path = (folder / "koef.txt").string();
    const pid_t child = fork();
    if (child == 0) {
        // Exceeding the limit raises SIGXFSZ, which by default ends the process; when it is
        // ignored, the write returns an error that can be checked.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{200, 200};
        // Set only in the child, because an unprivileged process cannot raise a hard limit again
        // once it is lowered.
        setrlimit(RLIMIT_FSIZE, &limit);
        // No drive is mapped, since the path is absolute and is used as it stands.
        PosixFileSystem fileSystem({});
        FileSystem::Handle handle = 0;
        const std::string block(128, 'x');
        const bool ok = fileSystem.Create(path, handle) == 0 &&
                        fileSystem.Write(handle, block.data(), block.size()) == 0 &&
                        fileSystem.Write(handle, block.data(), block.size()) == 112 &&
                        fileSystem.Close(handle) == 0;
        // Leaves at once, without running the test framework's exit handlers or flushing copied
        // output buffers a second time; the result travels back as the exit status.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The file ends at the first block: 128 + 72 = 200 bytes were reached for a moment, and the 72
    // were cut off again, so that a failed write leaves no partial block.
    EXPECT_EQ(std::filesystem::file_size(folder / "koef.txt"), 128u);
}

}  // namespace
