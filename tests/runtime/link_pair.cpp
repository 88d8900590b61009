// Two link endpoints, each a whole machine in its own process, joined over
// loopback: the host's master byte meets the client's armed slave byte, then
// the other way round. The client is this test program started again with
// the endpoint test selected and the host's port in its environment.
#include "link_fixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace {

using link_test::Machine;
using link_test::wait_until;

constexpr const char* kPortVar = "KESTRUN_LINK_PAIR_PORT";

// Bytes each side shifts out.
constexpr uint8_t kHostMaster = 0x42;
constexpr uint8_t kClientSlave = 0x99;
constexpr uint8_t kClientMaster = 0x24;
constexpr uint8_t kHostSlave = 0x66;

pid_t spawn_client(uint16_t port) {
    std::string var = std::string(kPortVar) + "=" + std::to_string(port);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, kPortVar, std::strlen(kPortVar)) != 0) env.push_back(*e);
    env.push_back(var.data());
    env.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=LinkPairClient.endpoint";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
    return pid;
}

// Exit status of the child, or -1 when it had to be stopped.
int wait_child(pid_t pid, GBContext* tick_ctx) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(link_test::kWaitMs * 2);
    while (std::chrono::steady_clock::now() < deadline) {
        gb_serial_link_tick(tick_ctx);
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

TEST(LinkPair, two_endpoints_complete_transfers_both_ways) {
    Machine host("HOSTSIDE");
    gb_serial_link_set_listen_address(INADDR_LOOPBACK);
    ASSERT_EQ(gb_serial_link_start_listen(0), 1);
    gb_serial_link_set_listen_address(0);
    const pid_t child = spawn_client(gb_serial_link_local_port());
    ASSERT_GT(child, 0);

    // The client arms its slave byte before it connects, so once the link
    // is ready our master byte finds it.
    bool ready = wait_until([] { return gb_serial_link_is_ready(); }, host.ctx);
    if (ready) {
        host.send_as_master(kHostMaster);
        EXPECT_TRUE(wait_until([&] { return !host.transfer_running(); }, host.ctx));
        EXPECT_EQ(host.sb(), kClientSlave);
        EXPECT_TRUE(host.serial_irq());

        // The client retries its master byte until a slave answers.
        host.arm_slave(kHostSlave);
        EXPECT_TRUE(wait_until([&] { return !host.transfer_running(); }, host.ctx));
        EXPECT_EQ(host.sb(), kClientMaster);
        EXPECT_TRUE(host.serial_irq());
    }
    const int status = wait_child(child, host.ctx);
    gb_serial_link_shutdown();
    ASSERT_TRUE(ready);
    EXPECT_EQ(status, 0) << "the client endpoint's own checks";
}

// The client side; runs only when started by the test above.
TEST(LinkPairClient, endpoint) {
    const char* port_text = std::getenv(kPortVar);
    if (!port_text) GTEST_SKIP() << "started by LinkPair.two_endpoints_complete_transfers_both_ways";
    Machine client("CLIENTSIDE");
    client.arm_slave(kClientSlave);
    ASSERT_EQ(gb_serial_link_start_connect("127.0.0.1", std::atoi(port_text)), 1);
    ASSERT_TRUE(wait_until([] { return gb_serial_link_is_ready(); }, client.ctx));

    ASSERT_TRUE(wait_until([&] { return !client.transfer_running(); }, client.ctx));
    EXPECT_EQ(client.sb(), kHostMaster);
    EXPECT_TRUE(client.serial_irq());

    bool answered = false;
    for (int attempt = 0; attempt < 2000 && !answered; ++attempt) {
        client.send_as_master(kClientMaster);
        ASSERT_TRUE(wait_until([&] { return !client.transfer_running(); }, client.ctx));
        answered = client.sb() != 0xFF;
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(client.sb(), kHostSlave);
    gb_serial_link_shutdown();
}

}  // namespace
