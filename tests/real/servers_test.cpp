// That the servers and the agent which the suite starts do what other tests rely on, with OpenSSH's
// own client on the other side.

#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/pattern.h"
#include "support/servers/openssh_server.h"
#include "support/servers/proftpd_server.h"
#include "support/servers/python_servers.h"
#include "support/servers/server_suite.h"
#include "support/servers/ssh_agent.h"
#include "support/servers/test_keys.h"

namespace {

using servers::Outcome;
using servers::RealServer;
using support::Pattern;
using testing::HasSubstr;
using testing::StartsWith;

/// A key exchange that costs the servers in Python little; OpenSSH's client asks them for groups of
/// 7680 bits otherwise.
constexpr char const* FIXED_GROUP = "diffie-hellman-group14-sha1";

/// A server in Python that offers that exchange.
template <class Server>
struct Quick : Server {
    Quick() : Server({"--key-exchanges", FIXED_GROUP}) {}
};

/// OpenSSH's client (ssh or sftp) pinned to the algorithms that the suite's servers offer.
class Client {
public:
    explicit Client(RealServer const& server) : _server(server), _user(server.User()) {}

    Client& As(std::string const& user) {
        _user = user;
        return *this;
    }
    Client& WithNothing() { return Option("PreferredAuthentications=none"); }
    Client& WithKey(std::string const& name) {
        return Option("PreferredAuthentications=publickey").Option("IdentityFile=" + _server.File(name));
    }
    Client& WithPassword(std::string const& password) { return Answering("password", password); }
    Client& WithKeyboardInteractive(std::string const& password) {
        return Answering("keyboard-interactive", password);
    }
    Client& OnTerminal() {
        _options.emplace_back("-tt");
        return *this;
    }
    Client& Option(std::string const& text) {
        _options.insert(_options.end(), {"-o", text});
        return *this;
    }

    Outcome Ssh(std::string const& command, std::string const& input = {}) const {
        std::vector<std::string> arguments = Arguments("ssh");
        arguments.push_back(Target());
        if (!command.empty()) arguments.push_back(command);
        return servers::Run(arguments, input, _environment);
    }
    Outcome Sftp(std::string const& commands) const {
        std::vector<std::string> arguments = Arguments("sftp");
        arguments.insert(arguments.end(), {"-b", "-", Target()});
        return servers::Run(arguments, commands, _environment);
    }

private:
    std::string Target() const { return _user + "@" + _server.Host(); }

    Client& Answering(std::string const& method, std::string const& password) {
        std::string const asker = _answers / "ask";
        servers::WriteFile(_answers / "password", password + "\n");
        servers::WriteFile(asker, "#!/bin/sh\ncat '" + (_answers / "password") + "'\n", 0700);
        _environment = {"SSH_ASKPASS=" + asker, "SSH_ASKPASS_REQUIRE=force"};
        return Option("BatchMode=no")
            .Option("NumberOfPasswordPrompts=1")
            .Option("PreferredAuthentications=" + method);
    }

    std::vector<std::string> Arguments(std::string const& program) const {
        std::vector<std::string> result{program, "-F", "/dev/null"};
        result.insert(result.end(), _options.begin(), _options.end());
        for (std::string const& option :
             {"Port=" + std::to_string(_server.Port()), "UserKnownHostsFile=" + (_answers / "known_hosts"),
              std::string("GlobalKnownHostsFile=/dev/null"), std::string("StrictHostKeyChecking=accept-new"),
              "KexAlgorithms=" + std::string(FIXED_GROUP) + ",diffie-hellman-group-exchange-sha1",
              std::string("HostKeyAlgorithms=ssh-rsa,ssh-dss"), std::string("Ciphers=aes128-ctr"),
              std::string("MACs=hmac-sha1"), std::string("PubkeyAcceptedAlgorithms=ssh-rsa,ssh-dss"),
              std::string("IdentitiesOnly=yes"), std::string("BatchMode=yes")})
            result.insert(result.end(), {"-o", option});
        return result;
    }

    RealServer const& _server;
    std::string _user;
    std::vector<std::string> _options;
    std::vector<std::string> _environment;
    servers::TemporaryDirectory _answers;
};

/// Whether a path is gone or there is nothing after it that takes a connection.
bool NobodyListensOn(std::string const& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
    int const descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int const result = connect(descriptor, reinterpret_cast<sockaddr const*>(&address), sizeof(address));
    close(descriptor);
    return result != 0;
}

void ExpectKeyLogins(RealServer const& server) {
    for (std::string const key : {"user_rsa", "user_dsa.openssh"}) {
        Outcome const outcome = Client(server).WithKey(key).Ssh("echo welcome");
        EXPECT_EQ(outcome.output, "welcome\n") << key << ": " << outcome.errors;
        EXPECT_EQ(outcome.status, 0) << key;
    }
}

void ExpectUnknownKeyRefused(RealServer const& server) {
    Outcome const outcome = Client(server).WithKey("host_rsa").Ssh("echo welcome");
    EXPECT_EQ(outcome.status, 255);
    EXPECT_THAT(outcome.errors, HasSubstr("Permission denied"));
}

void ExpectPasswordLogins(RealServer const& server) {
    Outcome const right = Client(server).WithPassword(server.Password()).Ssh("echo welcome");
    EXPECT_EQ(right.output, "welcome\n") << right.errors;
    Outcome const wrong = Client(server).WithPassword("wrong").Ssh("echo welcome");
    EXPECT_THAT(wrong.errors, HasSubstr("Permission denied"));
}

void ExpectKeyboardInteractiveLogins(RealServer const& server) {
    Outcome const right = Client(server).WithKeyboardInteractive(server.Password()).Ssh("echo welcome");
    EXPECT_EQ(right.output, "welcome\n") << right.errors;
    Outcome const wrong = Client(server).WithKeyboardInteractive("wrong").Ssh("echo welcome");
    EXPECT_THAT(wrong.errors, HasSubstr("Permission denied"));
}

void ExpectOpenUserNeedsNothing(servers::PythonServer const& server) {
    Outcome const outcome = Client(server).As(server.OpenUser()).WithNothing().Ssh("echo welcome");
    EXPECT_EQ(outcome.output, "welcome\n") << outcome.errors;
    EXPECT_EQ(Client(server).WithNothing().Ssh("echo welcome").status, 255);
}

void ExpectAgentLogins(RealServer const& server) {
    servers::SshAgent agent;
    agent.Add(server.File("user_rsa"));
    agent.Add(server.File("user_dsa"));
    for (std::string const key : {"user_rsa.pub", "user_dsa.pub"}) {
        // Away from the private key, which the client would otherwise read itself.
        servers::TemporaryDirectory copies;
        std::filesystem::copy(server.File(key), copies / key);
        Outcome const outcome = Client(server)
                                    .Option("PreferredAuthentications=publickey")
                                    .Option("IdentityAgent=" + agent.Socket())
                                    .Option("IdentityFile=" + (copies / key))
                                    .Ssh("echo welcome");
        EXPECT_EQ(outcome.output, "welcome\n") << key << ": " << outcome.errors;
    }
}

void ExpectBothHostKeys(RealServer const& server) {
    for (std::string const algorithm : {"ssh-rsa", "ssh-dss"}) {
        Outcome const outcome =
            Client(server).Option("HostKeyAlgorithms=" + algorithm).WithKey("user_rsa").Ssh("echo welcome");
        EXPECT_EQ(outcome.output, "welcome\n") << algorithm << ": " << outcome.errors;
    }
}

void ExpectCommandAttachedToDescriptors(RealServer const& server) {
    std::string const input = Pattern(1 << 20);
    Outcome const outcome = Client(server).WithKey("user_rsa").Ssh("cat; echo complaint >&2; exit 7", input);
    EXPECT_TRUE(outcome.output == input) << outcome.output.size() << " bytes came back";
    EXPECT_THAT(outcome.errors, HasSubstr("complaint\n"));
    EXPECT_EQ(outcome.status, 7);
}

void ExpectExitSignal(RealServer const& server) {
    Outcome const outcome = Client(server).WithKey("user_rsa").Option("LogLevel=DEBUG").Ssh("kill -TERM $$");
    EXPECT_THAT(outcome.errors, HasSubstr("client_input_channel_req: channel 0 rtype exit-signal"));
    EXPECT_EQ(outcome.status, 255);
}

void ExpectShellOnTerminal(RealServer const& server) {
    Outcome const outcome = Client(server)
                                .WithKey("user_rsa")
                                .OnTerminal()
                                .Ssh("", "tty >/dev/null && echo on a ter''minal\nexit 3\n");
    EXPECT_THAT(outcome.output, HasSubstr("on a terminal\r\n"));
    EXPECT_EQ(outcome.status, 3);
}

void ExpectSftp(RealServer const& server) {
    servers::TemporaryDirectory files;
    std::filesystem::permissions(files.Path(), std::filesystem::perms::all);
    std::string const content = Pattern(300000);
    servers::WriteFile(files / "local", content, 0644);
    Outcome const outcome = Client(server)
                                .WithKey("user_rsa")
                                .Sftp("put " + (files / "local") + " " + (files / "remote") + "\nget " +
                                      (files / "remote") + " " + (files / "back") + "\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_TRUE(servers::ReadFile(files / "back") == content);
}

using AsyncsshServer = servers::ServerSuite<Quick<servers::AsyncsshServer>>;

TEST_F(AsyncsshServer, AcceptsKeys) { ExpectKeyLogins(TheServer()); }
TEST_F(AsyncsshServer, RefusesUnknownKey) { ExpectUnknownKeyRefused(TheServer()); }
TEST_F(AsyncsshServer, AcceptsThePassword) { ExpectPasswordLogins(TheServer()); }
TEST_F(AsyncsshServer, AcceptsKeyboardInteractive) { ExpectKeyboardInteractiveLogins(TheServer()); }
TEST_F(AsyncsshServer, AcceptsAUserWithoutCredentials) { ExpectOpenUserNeedsNothing(TheServer()); }
TEST_F(AsyncsshServer, AcceptsKeysOfAnAgent) { ExpectAgentLogins(TheServer()); }
TEST_F(AsyncsshServer, AttachesTheCommandToDescriptors) { ExpectCommandAttachedToDescriptors(TheServer()); }
TEST_F(AsyncsshServer, NamesTheSignalThatKilledACommand) { ExpectExitSignal(TheServer()); }
TEST_F(AsyncsshServer, RunsAShellOnATerminal) { ExpectShellOnTerminal(TheServer()); }
TEST_F(AsyncsshServer, ServesSftp) { ExpectSftp(TheServer()); }

TEST(AsyncsshServerOptions, BannerDsaHostKeyAndQuickAcknowledgementsWork) {
    servers::AsyncsshServer const server(
        {"--banner", "a word of welcome\n", "--host-key", "dsa", "--quick-acknowledgements"});
    Outcome const outcome = Client(server).WithKey("user_rsa").Ssh("echo welcome");
    EXPECT_THAT(outcome.errors, HasSubstr("a word of welcome"));
    EXPECT_EQ(outcome.output, "welcome\n") << outcome.errors;
    EXPECT_EQ(Client(server).Option("HostKeyAlgorithms=ssh-rsa").WithKey("user_rsa").Ssh("true").status, 255);
}

using ParamikoServer = servers::ServerSuite<Quick<servers::ParamikoServer>>;

TEST_F(ParamikoServer, AcceptsKeys) { ExpectKeyLogins(TheServer()); }
TEST_F(ParamikoServer, RefusesUnknownKey) { ExpectUnknownKeyRefused(TheServer()); }
TEST_F(ParamikoServer, AcceptsThePassword) { ExpectPasswordLogins(TheServer()); }
TEST_F(ParamikoServer, AcceptsKeyboardInteractive) { ExpectKeyboardInteractiveLogins(TheServer()); }
TEST_F(ParamikoServer, AcceptsAUserWithoutCredentials) { ExpectOpenUserNeedsNothing(TheServer()); }
TEST_F(ParamikoServer, AcceptsKeysOfAnAgent) { ExpectAgentLogins(TheServer()); }
TEST_F(ParamikoServer, AttachesTheCommandToDescriptors) { ExpectCommandAttachedToDescriptors(TheServer()); }
TEST_F(ParamikoServer, NamesTheSignalThatKilledACommand) { ExpectExitSignal(TheServer()); }
TEST_F(ParamikoServer, RunsAShellOnATerminal) { ExpectShellOnTerminal(TheServer()); }
TEST_F(ParamikoServer, ServesSftp) { ExpectSftp(TheServer()); }

TEST(ParamikoServerOptions, BannerAndDsaHostKeyWork) {
    servers::ParamikoServer const server({"--banner", "a word of welcome\n", "--host-key", "dsa"});
    Outcome const outcome = Client(server).WithKey("user_rsa").Ssh("echo welcome");
    EXPECT_THAT(outcome.errors, HasSubstr("a word of welcome"));
    EXPECT_EQ(outcome.output, "welcome\n") << outcome.errors;
}

using ProftpdServer = servers::ServerSuite<servers::ProftpdServer>;

TEST_F(ProftpdServer, ServesSftpToAKey) { ExpectSftp(TheServer()); }

TEST_F(ProftpdServer, AcceptsThePasswordAndStartsAtHome) {
    Outcome const right =
        Client(TheServer()).WithPassword(TheServer().Password()).Option("BatchMode=no").Sftp("pwd\n");
    EXPECT_THAT(right.output, HasSubstr(TheServer().File("home"))) << right.errors;
    Outcome const wrong = Client(TheServer()).WithPassword("wrong").Option("BatchMode=no").Sftp("pwd\n");
    EXPECT_THAT(wrong.errors, HasSubstr("Permission denied"));
}

TEST_F(ProftpdServer, AcceptsADsaKey) {
    Outcome const outcome = Client(TheServer()).WithKey("user_dsa").Sftp("pwd\n");
    EXPECT_THAT(outcome.output, HasSubstr(TheServer().File("home"))) << outcome.errors;
}

TEST_F(ProftpdServer, RunsNoCommand) {
    EXPECT_NE(Client(TheServer()).WithKey("user_rsa").Ssh("echo welcome").output, "welcome\n");
}

TEST(ProftpdServerOptions, EarlyKexinitWorks) {
    servers::ProftpdServer const server(servers::ProftpdServer::Kexinit::EARLY);
    Outcome const outcome = Client(server).WithKey("user_rsa").Sftp("pwd\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
}

using OpensshServer = servers::ServerSuite<servers::OpensshServer>;

TEST_F(OpensshServer, AcceptsKeys) { ExpectKeyLogins(TheServer()); }
TEST_F(OpensshServer, RefusesUnknownKey) { ExpectUnknownKeyRefused(TheServer()); }
TEST_F(OpensshServer, AcceptsThePassword) { ExpectPasswordLogins(TheServer()); }
TEST_F(OpensshServer, AcceptsKeyboardInteractive) { ExpectKeyboardInteractiveLogins(TheServer()); }
TEST_F(OpensshServer, AcceptsKeysOfAnAgent) { ExpectAgentLogins(TheServer()); }
TEST_F(OpensshServer, HasBothHostKeys) { ExpectBothHostKeys(TheServer()); }
TEST_F(OpensshServer, AttachesTheCommandToDescriptors) { ExpectCommandAttachedToDescriptors(TheServer()); }
TEST_F(OpensshServer, NamesTheSignalThatKilledACommand) { ExpectExitSignal(TheServer()); }
TEST_F(OpensshServer, RunsAShellOnATerminal) { ExpectShellOnTerminal(TheServer()); }
TEST_F(OpensshServer, ServesSftp) { ExpectSftp(TheServer()); }

TEST_F(OpensshServer, RunsCommandsAsATemporaryUserInItsHome) {
    Outcome const outcome = Client(TheServer()).WithKey("user_rsa").Ssh("id -un; pwd");
    EXPECT_EQ(outcome.output, TheServer().User() + "\n" + TheServer().File("home") + "\n") << outcome.errors;
}

TEST(OpensshServerLifetime, RemovesTheAccountAtTheEnd) {
    std::string const name = servers::ThrowAwayUser::NameFor(getpid());
    {
        servers::OpensshServer const server;
        EXPECT_NE(getpwnam(name.c_str()), nullptr);
    }
    EXPECT_EQ(getpwnam(name.c_str()), nullptr);
}

/// The keys of lines of "TYPE KEY COMMENT", without the comments.
std::vector<std::string> KeysIn(std::string const& lines) {
    std::vector<std::string> result;
    std::istringstream input(lines);
    std::string type, key, comment;
    while (input >> type >> key && std::getline(input, comment)) result.push_back(type + " " + key);
    return result;
}

TEST(SshAgent, HoldsKeysUntilRemoved) {
    servers::TemporaryDirectory keys;
    servers::MakeTestKeys(keys.Path().string());
    servers::SshAgent agent;
    EXPECT_EQ(agent.List(), "");
    agent.Add(keys / "user_rsa");
    agent.Add(keys / "user_dsa.openssh");
    EXPECT_EQ(KeysIn(agent.List()), KeysIn(servers::ReadFile(keys / "authorized_keys")));
    agent.RemoveAll();
    EXPECT_EQ(agent.List(), "");
}

TEST(SshAgent, ListsNothingWhileLocked) {
    servers::TemporaryDirectory keys;
    servers::MakeTestKeys(keys.Path().string());
    servers::SshAgent agent;
    agent.Add(keys / "user_rsa");
    agent.Lock("a lock");
    EXPECT_EQ(agent.List(), "");
    agent.Unlock("a lock");
    EXPECT_EQ(KeysIn(agent.List()), KeysIn(servers::ReadFile(keys / "user_rsa.pub")));
}

TEST(SshAgent, EndsWithItsObject) {
    auto agent = std::make_unique<servers::SshAgent>();
    std::string const socket = agent->Socket();
    EXPECT_FALSE(NobodyListensOn(socket));
    agent.reset();
    EXPECT_TRUE(NobodyListensOn(socket));
}

TEST(TestKeys, FilesHaveTheNamedFormats) {
    servers::TemporaryDirectory keys;
    servers::MakeTestKeys(keys.Path().string());
    EXPECT_THAT(servers::ReadFile(keys / "user_rsa"), StartsWith("-----BEGIN RSA PRIVATE KEY-----\n"));
    EXPECT_THAT(servers::ReadFile(keys / "user_dsa"), StartsWith("-----BEGIN DSA PRIVATE KEY-----\n"));
    EXPECT_THAT(servers::ReadFile(keys / "user_rsa.encrypted"), HasSubstr("Proc-Type: 4,ENCRYPTED"));
    EXPECT_THAT(servers::ReadFile(keys / "user_dsa.openssh"),
                StartsWith("-----BEGIN OPENSSH PRIVATE KEY-----\n"));
    EXPECT_THAT(servers::ReadFile(keys / "authorized_rfc4716"),
                StartsWith("---- BEGIN SSH2 PUBLIC KEY ----\n"));
    for (std::string const name : {"user_rsa.encrypted", "user_rsa.openssh.encrypted"}) {
        EXPECT_EQ(servers::Run({"ssh-keygen", "-y", "-P", servers::KEY_PASSPHRASE, "-f", keys / name}).status,
                  0);
        EXPECT_NE(servers::Run({"ssh-keygen", "-y", "-P", "wrong", "-f", keys / name}).status, 0);
    }
}

TEST(Process, RunReturnsOutputErrorsAndStatus) {
    Outcome const outcome =
        servers::Run({"sh", "-c", "cat; echo $NAME >&2; exit 3"}, "input", {"NAME=value"});
    EXPECT_EQ(outcome.output, "input");
    EXPECT_EQ(outcome.errors, "value\n");
    EXPECT_EQ(outcome.status, 3);
}

TEST(Process, MissingProgramExitsWith127) {
    EXPECT_EQ(servers::Run({"/there/is/no/such/program"}).status, 127);
    EXPECT_THROW(servers::RunOrThrow({"/there/is/no/such/program"}), std::runtime_error);
}

TEST(Process, StopEndsAProgramThatIgnoresSigterm) {
    servers::TemporaryDirectory files;
    servers::ChildProcess program({{"sh", "-c", "trap '' TERM; echo started; while :; do sleep 0.1; done"},
                                   {},
                                   {},
                                   files / "output",
                                   {}});
    while (servers::ReadFile(files / "output").empty()) ASSERT_TRUE(program.IsRunning());
    program.Stop();
    EXPECT_FALSE(program.IsRunning());
    EXPECT_EQ(program.Wait(), 128 + SIGKILL);
}

} // namespace
