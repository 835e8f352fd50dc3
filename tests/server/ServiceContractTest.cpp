// The server under the console's local service backend: started, read as running, polled and
// stopped; started by hand with "-s"; and under systemd.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "server_link/Replies.h"
#include "service/LocalServiceFiles.h"
#include "service/LocalServiceManager.h"
#include "service/ProxyCtrl.h"
#include "service/ServiceManagerFactory.h"
#include "tests/server/ServerHarness.h"
#include "tests/support/ScopedOverrides.h"
#include "tests/support/TempDir.h"

namespace server_test {
namespace {

constexpr uint32_t kLimitMs = 10000;

class ServiceContract : public ::testing::Test {
protected:
    ServiceContract() {
        ResetDatabase({{"anonymous_allow", "1"}}, {});
        ctrl_.SetPollInterval(std::chrono::milliseconds(20));
        ctrl_.SetUninstallStopLimit(kLimitMs);
    }
    ~ServiceContract() override {
        ctrl_.Uninstall();
        SetDefaultServiceManager(nullptr);
        std::filesystem::remove_all(root_);
    }

    uint16_t listen_ = FreePort();
    uint16_t control_ = FreePort(listen_);
    test::ScopedEnv listenPort_{"TORVO_LISTEN_PORT", std::to_string(listen_)};
    test::ScopedEnv controlPort_{"TORVO_CONTROL_PORT", std::to_string(control_)};
    std::string root_ = InstallDir() + "/services";
    std::shared_ptr<LocalServiceManager> manager_ = std::make_shared<LocalServiceManager>(root_);
    ProxyCtrl ctrl_{manager_, InstallDir() + "/TorvoProxyServer -s"};
    local_service::Paths paths_{root_ + "/TorvoProxyServer"};
};

// A server that cannot take clients (proxy port taken, or the control port) fails before it
// reports readiness. Started by hand with "-s", it takes the pid file's lock itself, so a second
// one cannot run beside it, and it refuses a folder other accounts may write.
TEST_F(ServiceContract, StartedReadRunningPolledStoppedAndStartedByHand) {
    ASSERT_TRUE(ctrl_.Install());
    Origin taken;
    // The failed start is told as soon as the server has gone, in its own words, and leaves
    // no "starting" behind.
    for (const auto& [port, why] : {std::pair{taken.Port(), "Address already in use"},
                                    {control_, "it is the control port"}}) {
        test::ScopedEnv listenPort("TORVO_LISTEN_PORT", std::to_string(port));
        const auto begun = std::chrono::steady_clock::now();
        EXPECT_FALSE(ctrl_.Start(kLimitMs)) << port;
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5)) << port;
        EXPECT_EQ(ctrl_.LastFailure().kind, ServiceFailure::Kind::kExited);
        EXPECT_EQ(ctrl_.LastFailure().detail,
                  "cannot listen on port " + std::to_string(port) + ": " + why);
        EXPECT_EQ(ctrl_.QueryStatus(), kServiceStopped) << port;
        EXPECT_EQ(local_service::ReadStateWord(paths_), "stopped");
    }
    ASSERT_TRUE(ctrl_.Start(kLimitMs));
    EXPECT_EQ(ctrl_.QueryStatus(), kServiceRunning);

    // The console's own client asks the service manager first, then the server.
    SetDefaultServiceManager(manager_);
    MQClient client;
    client.SetRunningCheck([] { return ProxyCtrl().QueryStatus() == kServiceRunning; });
    client.SetPort(control_);
    std::string reply;
    ASSERT_TRUE(client.Statistic(reply));
    EXPECT_TRUE(ReadStatistic(reply));

    ASSERT_TRUE(ctrl_.Stop(kLimitMs));
    EXPECT_EQ(ctrl_.QueryStatus(), kServiceStopped);
    EXPECT_FALSE(client.Statistic(reply));

    ::chmod(root_.c_str(), 0700);
    ::chmod(paths_.dir.c_str(), 0700);
    ServerProcess first({"-s"});
    EXPECT_TRUE(WaitUntil([&] { return ctrl_.QueryStatus() == kServiceRunning; }));
    EXPECT_EQ(local_service::RecordedPid(paths_), first.Pid());
    EXPECT_GT(ServerProcess({"-s"}).Wait(), 0) << "a second one beside it";
    EXPECT_EQ(first.Terminate(), 0);
    EXPECT_EQ(ctrl_.QueryStatus(), kServiceStopped);
    ::chmod(paths_.dir.c_str(), 0777);
    EXPECT_GT(ServerProcess({"-s"}).Wait(), 0) << "in an open folder";
    ::chmod(paths_.dir.c_str(), 0700);
}

// Under root, with main.db its account's as the package gives it, the console runs the real
// server as that account: it serves, answers root on its control channel, and writes its history
// into main.db, though SQLite's command line had deleted the journal, which the account cannot
// make in its root-owned folder.
TEST_F(ServiceContract, UnderRootItServesAsTheAccountOfMainDb) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const std::string dir = InstallDir();
    if (!test::OthersPassAbove(dir)) GTEST_SKIP() << "another account cannot reach " << dir;
    constexpr uid_t kAccount = 65534;
    ResetDatabase({}, {{"alice", "secret"}});
    ::unlink((dir + "/main.db-journal").c_str());
    const auto giveTo = [&](uid_t account) {
        for (const char* name : {"/main.db", "/TPS_SQLITE_MUTEXT_NAME"})
            ::chown((dir + name).c_str(), account, account);
        ::chmod(dir.c_str(), account == 0 ? 0700 : 0755);
    };
    giveTo(kAccount);
    struct Back {
        std::function<void()> undo;
        ~Back() { undo(); }
    } back{[&] { giveTo(0), ::unlink((dir + "/main.db-journal").c_str()); }};

    Origin origin;
    ASSERT_TRUE(ctrl_.Install());
    ASSERT_TRUE(ctrl_.Start(kLimitMs)) << ctrl_.LastFailure().detail;
    const pid_t server = local_service::LockHolder(paths_).value_or(0);
    struct stat info {};
    ASSERT_EQ(::stat(("/proc/" + std::to_string(server)).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kAccount);
    MQClient root;  // its control channel still answers root
    root.SetPort(control_);
    root.SetRunningCheck([] { return true; });
    std::string reply;
    EXPECT_TRUE(root.Engine(reply) && !reply.empty()) << "root was refused";
    ASSERT_EQ(::lstat((dir + "/main.db-journal").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kAccount);
    const int64_t rows = Count("select count(*) from history");
    EXPECT_EQ(Curl("-x http://alice:secret@127.0.0.1:" + std::to_string(listen_) +
                   " http://127.0.0.1:" + std::to_string(origin.Port()) + "/hello")
                  .output,
              "hello world");
    EXPECT_TRUE(WaitUntil([&] { return Count("select count(*) from history") > rows; }));
    EXPECT_TRUE(ctrl_.Stop(kLimitMs));
}

// The package's script starts it (on an upgrade) with the service's files open, and it keeps
// none of the other descriptors the script had (a package manager's terminal, say).
TEST_F(ServiceContract, ThePackagesScriptStartsItKeepingOnlyItsFiles) {
    ASSERT_TRUE(ctrl_.Install());
    std::ofstream(paths_.dir + "/restart.ports")
        << "TORVO_LISTEN_PORT=" << listen_ << "\nTORVO_CONTROL_PORT=" << control_ << "\n";
    const std::string leaked = InstallDir() + "/leaked";
    const int fd = ::open(leaked.c_str(), O_WRONLY | O_CREAT, 0600);  // inherited
    ASSERT_GE(fd, 0);
    const std::string command = std::string(TORVO_LOCAL_SERVICE_SCRIPT) + " start " + paths_.dir +
                                " " + InstallDir() + "/TorvoProxyServer >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    ::close(fd);
    ASSERT_TRUE(WaitUntil([&] { return ctrl_.QueryStatus() == kServiceRunning; }));
    const pid_t server = local_service::LockHolder(paths_).value_or(0);
    ASSERT_GT(server, 0);
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(server) + "/fd", error)) {
        EXPECT_NE(std::filesystem::read_symlink(entry.path(), error), leaked) << entry.path();
    }
    EXPECT_TRUE(Accepting(listen_));
    EXPECT_TRUE(ctrl_.Stop(kLimitMs));
    ::unlink(leaked.c_str());
}

// Under systemd ("-s" with NOTIFY_SOCKET): readiness once both ports listen and main.db is
// read, then stopping on SIGTERM, on the socket systemd gives; a failed start says why; no
// local service files are touched.
TEST_F(ServiceContract, UnderSystemdItNotifiesReadyAndStopping) {
    const std::string socketPath = InstallDir() + "/notify.sock";
    const int notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{AF_UNIX, {}};
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const timeval wait{5, 0};
    ::setsockopt(notify, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    auto receive = [&](int flags = 0) {
        char message[256] = {};
        return ::recv(notify, message, sizeof message - 1, flags) > 0 ? std::string(message) : "";
    };

    auto notifying = std::make_optional<test::ScopedEnv>("NOTIFY_SOCKET", socketPath);
    {  // no proxy port: no readiness, its reason as the unit's status, a failed exit
        test::ScopedEnv controlPort("TORVO_LISTEN_PORT", std::to_string(control_));
        EXPECT_GT(ServerProcess({"-s"}).Wait(), 0);
        EXPECT_EQ(receive(MSG_DONTWAIT), "STATUS=cannot listen on port " +
                                             std::to_string(control_) + ": it is the control port");
        EXPECT_EQ(receive(MSG_DONTWAIT), "");
    }
    {  // the control port taken: the same, and a listen alarm as for the proxy port
        Origin taken;
        test::ScopedEnv controlPort("TORVO_CONTROL_PORT", std::to_string(taken.Port()));
        EXPECT_EQ(ServerProcess({"-s"}).Wait(), 1);
        const std::string why =
            "cannot listen on the control port 127.0.0.1:" + std::to_string(taken.Port()) +
            ": Address already in use";
        EXPECT_EQ(receive(MSG_DONTWAIT), "STATUS=" + why);
        EXPECT_EQ(
            Count("select count(*) from alarms where source='listen' and message='" + why + "'"),
            1);
    }
    {  // main.db unreadable: no server that admits nobody, but a failed start that says why
        test::WriteText(MainDb(), std::string(4096, 'x'));
        EXPECT_EQ(ServerProcess({"-s"}).Wait(), 1);
        EXPECT_THAT(receive(MSG_DONTWAIT),
                    testing::AllOf(testing::StartsWith("STATUS=cannot read main.db: "),
                                   testing::EndsWith("file is not a database")));
        ResetDatabase({{"anonymous_allow", "1"}}, {});
    }
    ServerProcess server({"-s"});
    notifying.reset();
    EXPECT_EQ(receive(), "READY=1");
    EXPECT_TRUE(Accepting(control_) && Accepting(listen_));
    ::kill(server.Pid(), SIGTERM);
    EXPECT_EQ(receive(), "STOPPING=1");
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(root_));
    ::close(notify);
}

}  // namespace
}  // namespace server_test
