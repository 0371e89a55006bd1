// The files written besides the coefficient file: replaced whole or not at all, never over a held
// coefficient file, written into a FIFO as it stands, and given up when a stop request breaks off
// an open or a write that waits for a reader.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <pthread.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "output/BlockOutput.h"
#include "output/CoefficientFile.h"
#include "output/FileReplacement.h"
#include "output/PosixFileSystem.h"
#include "runtime/ProcessSignals.h"
#include "runtime/StopRequest.h"
#include "tests/support/Files.h"

using namespace phugoid;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The code of the I/O error that an action raises, or 0.
template <class Action>
int InOutCode(Action action)
{
    try {
        action();
    } catch (const EInOutError& error) {
        return error.Code();
    }
    return 0;
}

using FileOutput = test::InFolder;

// The file system of the folder, but for one operation, whose first call fails with code 112 (a
// full disk); `failed` tells whether it was called.
class FailingFileSystem : public PosixFileSystem {
public:
    FailingFileSystem(const fs::path& folder, std::string operation)
        : PosixFileSystem({{'D', folder.string()}}), operation(std::move(operation))
    {}

    int Keep(const std::string& path, const std::string& kept) override
    {
        return Fails("keep") ? 112 : PosixFileSystem::Keep(path, kept);
    }
    int Delete(const std::string& path) override
    {
        return Fails("delete") ? 112 : PosixFileSystem::Delete(path);
    }
    int Create(const std::string& path, Handle& handle) override
    {
        return Fails("create") ? 112 : PosixFileSystem::Create(path, handle);
    }
    int OpenRows(const std::string& path, Handle& handle) override
    {
        return Fails("open rows") ? 112 : PosixFileSystem::OpenRows(path, handle);
    }
    int CreateReplacement(const std::string& path, Replacement& replacement) override
    {
        return Fails("create replacement") ? 112
                                           : PosixFileSystem::CreateReplacement(path, replacement);
    }
    int PutInPlace(Replacement& replacement) override
    {
        return Fails("put in place") ? 112 : PosixFileSystem::PutInPlace(replacement);
    }
    int Write(Handle handle, const char* bytes, std::size_t count) override
    {
        return Fails("write") ? 112 : PosixFileSystem::Write(handle, bytes, count);
    }
    int Sync(Handle handle) override { return Fails("sync") ? 112 : PosixFileSystem::Sync(handle); }
    int Close(Handle handle) override
    {
        const int code = PosixFileSystem::Close(handle);
        return Fails("close") ? 112 : code;
    }

    bool failed = false;

private:
    bool Fails(const char* called)
    {
        if (failed || operation != called)
            return false;
        return failed = true;
    }
    std::string operation;
};

// Every operation of every writer can fail: the failure is reported with its code, an earlier
// file that is replaced stays as it was, and nothing is left beside it.
TEST_F(FileOutput, EveryOperationOfEveryWriterCanFail)
{
    const auto put = [&](const char* name, const std::string& bytes) {
        std::ofstream(folder / name) << bytes;
    };
    struct Case {
        const char* writer;
        const char* operation;
        std::function<int(FileSystem&)> write;  // the code that it reports
        std::map<std::string, std::string> after;
    };
    const auto replaced = [&](FileSystem& files) {
        return InOutCode([&] { ReplaceFile((folder / "table.csv").string(), "new", files); });
    };
    const auto replacedTogether = [&](FileSystem& files) {
        std::string failed;
        return InOutCode([&] {
            ReplaceFiles({{(folder / "study.csv").string(), "new csv"},
                          {(folder / "study.png").string(), "new png"}},
                         failed, files);
        });
    };
    const auto rows = [&](FileSystem& files) {
        return InOutCode([&] {
            OutputFile csv((folder / "rows.csv").string(), files);
            csv.sputn("t,Y\n", 4);
            if (!csv.Close())
                throw EInOutError(csv.Failure());
        });
    };
    const auto output = [&](FileSystem& files) {
        const int descriptor = open((folder / "out.txt").c_str(), O_WRONLY | O_CREAT, 0600);
        BlockOutput standardOutput(descriptor, files);
        standardOutput.sputn("report\n", 7);
        const bool flushed = standardOutput.Flush();
        close(descriptor);
        return flushed ? 0 : standardOutput.Failure();
    };
    const auto coefficients = [&](FileSystem& files) {
        return InOutCode([&] {
            CoefficientFile koef(files, "d:\\koef.txt");
            koef.Recreate();
            koef.AppendRecord(1, 0.5L);
            koef.Finish();
        });
    };
    const std::map<std::string, std::string> table = {{"table.csv", "old"}};
    const std::map<std::string, std::string> study = {{"study.csv", "old csv"},
                                                      {"study.png", "old png"}};
    for (const Case& c : std::initializer_list<Case>{
             {"a replacement", "create replacement", replaced, table},
             {"a replacement", "write", replaced, table},
             {"a replacement", "sync", replaced, table},
             {"a replacement", "close", replaced, table},
             {"a replacement", "put in place", replaced, table},
             {"files replaced together", "write", replacedTogether, study},
             {"files replaced together", "put in place", replacedTogether, study},
             {"a CSV", "open rows", rows, {{"rows.csv", "old rows"}}},
             {"a CSV", "write", rows, {{"rows.csv", ""}}},
             {"a CSV", "close", rows, {{"rows.csv", "t,Y\n"}}},
             {"standard output", "write", output, {{"out.txt", ""}}},
             {"the coefficient file", "keep", coefficients, {{"koef.txt", "old records"}}},
             {"the coefficient file", "create", coefficients, {{"koef.txt.1", "old records"}}},
             {"the coefficient file", "write", coefficients, {{"koef.txt", ""}}},
             {"the coefficient file", "close", coefficients, {}}}) {
        SCOPED_TRACE(std::string(c.writer) + ", " + c.operation);
        fs::remove_all(folder);
        fs::create_directories(folder);
        put("table.csv", "old");
        put("study.csv", "old csv");
        put("study.png", "old png");
        put("rows.csv", "old rows");
        put("koef.txt", "old records");
        FailingFileSystem files(folder, c.operation);
        EXPECT_EQ(c.write(files), 112);
        EXPECT_TRUE(files.failed);
        for (const auto& [name, bytes] : c.after)
            EXPECT_EQ(test::ReadFile(folder / name), bytes) << name;
        for (const std::string& name : Names(folder))
            EXPECT_FALSE(name.ends_with(".part")) << name;
    }
}

TEST_F(FileOutput, AReplacedFileKeepsItsModeAndALinkLeadsToTheNewFile)
{
    std::ofstream(folder / "table.csv") << "old";
    fs::permissions(folder / "table.csv",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("table.csv", folder / "link.csv");
    ReplaceFile((folder / "link.csv").string(), "new rows");
    EXPECT_EQ(test::ReadFile(folder / "table.csv"), "new rows");
    EXPECT_TRUE(fs::is_symlink(folder / "link.csv"));
    EXPECT_EQ(fs::status(folder / "table.csv").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ReplaceFile((folder / "new.csv").string(), "");
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"link.csv", "new.csv", "table.csv"}));
}

// In a child whose files may not grow beyond 4096 bytes, the new file does not fit: the old one
// stays byte for byte, and the new one is gone.
TEST_F(FileOutput, AReplacementThatDoesNotFitLeavesTheOldFileAsItWas)
{
    const fs::path path = folder / "figure.png";
    const std::string old(5000, 'o');
    std::ofstream(path, std::ios::binary) << old;
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const int code = InOutCode([&] { ReplaceFile(path.string(), std::string(100000, 'n')); });
        _exit(code == 112 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "disk full, 112";
    EXPECT_EQ(test::ReadFile(path), old);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"figure.png"});
}

// A writer killed outright between its new file and the renaming leaves that file behind, named
// .NAME.DIGITS.part; the next replacement of the same file removes it, but not the new file of a
// writer that is still at work (two may be, where no old file holds them apart), nor files of
// other names.
TEST_F(FileOutput, TheNextReplacementRemovesWhatAKilledWriterLeft)
{
    const fs::path path = folder / "study.csv";
    std::ofstream(folder / ".other.csv.123.part") << "another file's";
    const pid_t child = fork();
    if (child == 0) {
        FileReplacement killed(path.string());
        killed.sputn("half", 4);
        killed.Complete();
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> left = Names(folder);
    ASSERT_EQ(left.size(), 2u);
    const std::string leftover = left[1];
    EXPECT_TRUE(leftover.starts_with(".study.csv.") && leftover.ends_with(".part")) << leftover;

    FileReplacement atWork(path.string());
    atWork.sputn("second", 6);
    atWork.Complete();
    ReplaceFile(path.string(), "new");
    EXPECT_EQ(test::ReadFile(path), "new");
    left = Names(folder);
    EXPECT_EQ(std::count(left.begin(), left.end(), leftover), 0) << "the killed writer's is gone";
    EXPECT_EQ(left.size(), 3u) << "the writer at work keeps its own";
    atWork.PutInPlace();
    EXPECT_EQ(test::ReadFile(path), "second");
    EXPECT_EQ(Names(folder), (std::vector<std::string>{".other.csv.123.part", "study.csv"}));
}

// Neither a CSV of rows nor a replaced file is ever written over a held coefficient file, of
// this program or another: refused with code 32 before anything is written.
TEST_F(FileOutput, AHeldCoefficientFileIsRefused)
{
    PosixFileSystem fileSystem({{'D', folder.string()}});
    CoefficientFile holder(fileSystem, coefficientFilePath);
    holder.Recreate();
    holder.AppendRecord(0.25L, 1);
    holder.AppendRecord(0.25L, 1);
    holder.AppendRecord(0.25L, 1);  // 128 bytes on disk
    const fs::path koef = folder / "koef.txt";
    const std::string held = test::ReadFile(koef);
    fs::create_symlink("koef.txt", folder / "link.txt");
    for (const char* name : {"koef.txt", "link.txt"}) {
        const std::string path = (folder / name).string();
        EXPECT_EQ(InOutCode([&] { ReplaceFile(path, "rows"); }), 32) << name;
        EXPECT_EQ(InOutCode([&] { OutputFile rows(path); }), 32) << name;
        EXPECT_EQ(test::ReadFile(koef), held) << name;
    }
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"koef.txt", "link.txt"}));
    holder.Finish();
    OutputFile rows(koef.string());
    EXPECT_EQ(fs::file_size(koef), 0u) << "free again, and emptied for the rows";
}

TEST_F(FileOutput, AFifoIsWrittenAsItStands)
{
    const fs::path fifo = folder / "rows.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = test::ReadFile(fifo); });
    ReplaceFile(fifo.string(), "t,Y\n1,2\n");
    reader.join();
    EXPECT_EQ(received, "t,Y\n1,2\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A failing operation carries the system's error as its code, and the code's message.
TEST_F(FileOutput, AFailureCarriesTheSystemsCodeAndItsMessage)
{
    std::filesystem::create_directories(folder / "folder");
    const auto failure = [](auto operation) -> std::pair<int, std::string> {
        try {
            operation();
        } catch (const EInOutError& error) {
            return {error.Code(), error.what()};
        }
        return {0, "no error"};
    };
    struct Case {
        const char* what;
        std::function<void()> operation;
        int code;
        const char* message;
    };
    const std::string tooLong(300, 'x');
    for (const Case& c : std::initializer_list<Case>{
             {"a missing folder", [&] { ReplaceFile((folder / "missing" / "x").string(), ""); }, 3,
              "Invalid filename"},
             {"a folder", [&] { OutputFile rows((folder / "folder").string()); }, 5,
              "File access denied"},
             {"a name too long", [&] { OutputFile rows((folder / tooLong).string()); }, 206,
              "I/O error 206"},
             {"a program that runs", [] { OutputFile rows("/proc/self/exe"); }, 32, "I/O error 32"},
             {"a full device", [] { ReplaceFile("/dev/full", "rows"); }, 112, "I/O error 112"},
             {"no descriptor left",
              [&] {
                  rlimit limit{};
                  getrlimit(RLIMIT_NOFILE, &limit);
                  const int next = dup(0);
                  close(next);
                  const rlimit none{static_cast<rlim_t>(next), limit.rlim_max};
                  setrlimit(RLIMIT_NOFILE, &none);
                  const auto restore = [&] { setrlimit(RLIMIT_NOFILE, &limit); };
                  try {
                      OutputFile rows((folder / "rows.csv").string());
                  } catch (...) {
                      restore();
                      throw;
                  }
                  restore();
              },
              4, "Too many open files"}}) {
        EXPECT_EQ(failure(c.operation), std::make_pair(c.code, std::string(c.message))) << c.what;
    }
}

// A stop signal breaks off an open or a write that waits for a reader that never comes. The
// signal is sent again and again, so that it also finds the thread waiting.
class StoppedWhileWaiting : public FileOutput {
protected:
    void SetUp() override
    {
        FileOutput::SetUp();
        HandleStopSignals();
        signaller = std::thread([waiting = pthread_self(), this] {
            while (!done) {
                pthread_kill(waiting, SIGTERM);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    void TearDown() override
    {
        done = true;
        signaller.join();
        DefaultStopSignals();
        WithdrawStopRequest();
        FileOutput::TearDown();
    }

    std::atomic<bool> done{false};
    std::thread signaller;
};

TEST_F(StoppedWhileWaiting, AnOpenOfAFifoWithoutAReader)
{
    const fs::path fifo = folder / "rows.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(FileReplacement replacement(fifo.string()), RunStopped);
    EXPECT_THROW(OutputFile rows(fifo.string()), RunStopped);
}

// Rows go into a pipe that nobody reads: once it is full, the stop ends the output with the last
// whole block, so the pipe holds whole rows only, and nothing more is written.
TEST_F(StoppedWhileWaiting, AWriteToAPipeThatNobodyReads)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    BlockOutput output(pipeEnds[1]);
    std::ostream rows(&output);
    const std::string row = "20.25,0.977443502110662,3.15,117.5,12.125\n";
    std::int64_t handed = 0;
    while (rows.write(row.data(), static_cast<std::streamsize>(row.size())) && handed < 1 << 24)
        ++handed;
    EXPECT_TRUE(output.Stopped());
    EXPECT_EQ(output.Failure(), 0);
    EXPECT_FALSE(output.Flush());
    close(pipeEnds[1]);
    std::string received;
    char block[4096];
    for (ssize_t n; (n = read(pipeEnds[0], block, sizeof block)) > 0;)
        received.append(block, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.size() % row.size(), 0u) << "whole rows";
    EXPECT_EQ(received.substr(received.size() - row.size()), row);
}

}  // namespace
