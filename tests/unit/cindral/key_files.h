#ifndef BRANTLE_TESTS_CINDRAL_KEY_FILES_H
#define BRANTLE_TESTS_CINDRAL_KEY_FILES_H

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <brantle/cindral/enter_password.h>
#include <brantle/cindral/private_key.h>
#include <brantle/thornel/byte_string.h>

#include "support/temporary_directory.h"
#include "support/text.h"

using support::Bytes;
using support::Text;

/// A temporary directory for key files, and the tools that make them.
class KeyFiles : public testing::Test {
protected:
    std::string Path(std::string const& name) const { return _directory / name; }

    /// Runs a command line in the directory; it has to succeed.
    void Run(std::string const& command) const {
        std::string const line =
            "cd '" + _directory.Path().string() + "' && (" + command + ") </dev/null >log 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0) << command << "\n" << Read("log");
    }
    /// A key pair `name` and `name`.pub. Empty `passphrase` means not encrypted. Uses one round of bcrypt
    /// unless the options ask for more, as each takes time. So does a new key: the same arguments give the
    /// same key in all tests of a process.
    void Keygen(std::string const& name, std::string const& options,
                std::string const& passphrase = "") const {
        std::string const command =
            "ssh-keygen -q -a 1 -f " + name + " -C comment -N '" + passphrase + "' " + options;
        auto const known = Pairs().find(command);
        if (known == Pairs().end()) {
            Run(command);
            Pairs()[command] = {Read(name), Read(name + ".pub")};
        } else {
            Write(name, known->second.first);
            std::filesystem::permissions(Path(name), std::filesystem::perms(0600));
            Write(name + ".pub", known->second.second);
        }
    }

    std::string Read(std::string const& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void Write(std::string const& name, std::string const& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
    }

    support::TemporaryDirectory _directory;

private:
    /// The private and the public file that each command of this process has made.
    static std::map<std::string, std::pair<std::string, std::string>>& Pairs() {
        static std::map<std::string, std::pair<std::string, std::string>> pairs;
        return pairs;
    }
};

/// Answers from a list instead of the terminal; -77 when the list is used up.
class ScriptedAnswers : public cindral::EnterPassword {
public:
    static constexpr int NO_ANSWER = -77;

    ScriptedAnswers(unsigned int tries, std::deque<std::string> answers)
        : EnterPassword(tries, "unused"), _answers(std::move(answers)) {}

    int operator()(char* buffer, unsigned int size) override {
        ++_asked;
        if (_answers.empty()) return NO_ANSWER;
        std::string const answer = _answers.front();
        _answers.pop_front();
        answer.copy(buffer, size);
        return static_cast<int>(answer.size());
    }

    unsigned int _asked = 0;

private:
    std::deque<std::string> _answers;
};

/// Reads the private key "id" of its directory.
class PrivateKeyFiles : public KeyFiles {
protected:
    int ReadWith(cindral::EnterPassword& enter) { return _key.Read(Path("id").c_str(), enter); }
    int ReadPlain() {
        ScriptedAnswers none(1, {});
        return ReadWith(none);
    }
    /// The base 64 body between the two lines of armour, decoded.
    void Unarmour() { Run("sed '1d;$d' id | base64 -d > body"); }
    void Armour(std::string const& body) {
        Write("body", body);
        Run("(echo '-----BEGIN OPENSSH PRIVATE KEY-----'; base64 -w70 body; "
            "echo '-----END OPENSSH PRIVATE KEY-----') > id");
    }

    cindral::PrivateKey _key;
};

#endif
