#include <brantle/cindral/private_key.h>

#include <array>
#include <cerrno>
#include <memory>

#include <openssl/bn.h>

#include <brantle/cindral/big_num.h>
#include <brantle/cindral/public_key.h>
#include <brantle/cindral/signature.h>

#include "hex.h"
#include "key_files.h"

using namespace cindral;

namespace {

constexpr char const* PASSPHRASE = "correct horse";

/// How a key file is made; the key is in "id", its public half in "id.pub".
struct Form {
    char const* _title;
    char const* _options;
    bool _encrypted;
    char const* _after; ///< command run afterwards
};

std::ostream& operator<<(std::ostream& out, Form const& form) { return out << form._title; }

constexpr char const* PKCS8_DSA = "openssl pkcs8 -topk8 -nocrypt -in id -out p8 && mv p8 id";
constexpr char const* PKCS8_DSA_ENCRYPTED = "openssl pkcs8 -topk8 -in id -passin 'pass:correct horse' "
                                            "-passout 'pass:correct horse' -out p8 && mv p8 id";

constexpr Form FORMS[] = {
    {"RsaOpenSSH", "-t rsa -b 2048", false, "true"},
    {"RsaOpenSSHCtr", "-t rsa -b 1024", true, "true"},
    {"RsaOpenSSHCbc", "-t rsa -b 1024 -Z aes256-cbc", true, "true"},
    {"RsaOpenSSHMoreRounds", "-t rsa -b 1024 -a 3", true, "true"},
    {"RsaPem", "-t rsa -b 2048 -m PEM", false, "true"},
    {"RsaPemEncrypted", "-t rsa -b 1024 -m PEM", true, "true"},
    {"RsaPkcs8", "-t rsa -b 2048 -m PKCS8", false, "true"},
    {"RsaPkcs8Encrypted", "-t rsa -b 1024 -m PKCS8", true, "true"},
    {"DsaOpenSSH", "-t dsa", false, "true"},
    {"DsaOpenSSHCtr", "-t dsa", true, "true"},
    {"DsaOpenSSHCbc", "-t dsa -Z aes256-cbc", true, "true"},
    {"DsaPem", "-t dsa -m PEM", false, "true"},
    {"DsaPemEncrypted", "-t dsa -m PEM", true, "true"},
    {"DsaPkcs8", "-t dsa -m PEM", false, PKCS8_DSA},
    {"DsaPkcs8Encrypted", "-t dsa -m PEM", true, PKCS8_DSA_ENCRYPTED},
    {"DsaPemAfterItsParameters", "-t dsa -m PEM", false,
     "openssl dsaparam -out parameters 1024 && cat parameters id > both && mv both id"},
};

class PrivateKeyForm : public KeyFiles, public testing::WithParamInterface<Form> {
protected:
    void SetUp() override {
        Keygen("id", GetParam()._options, GetParam()._encrypted ? PASSPHRASE : "");
        Run(GetParam()._after);
    }
    int ReadWith(EnterPassword& enter) { return _key.Read(Path("id").c_str(), enter); }

    PrivateKey _key;
};

TEST_P(PrivateKeyForm, IsReadAndSignsForItsPublicHalf) {
    ScriptedAnswers answers(1, {PASSPHRASE});
    ASSERT_EQ(ReadWith(answers), 0);
    EXPECT_EQ(answers._asked, GetParam()._encrypted ? 1u : 0u);
    ASSERT_TRUE(_key._rep->IsLoaded());
    PublicKey publicKey;
    ASSERT_EQ(publicKey.ReadSSH(Path("id.pub").c_str()), 0);
    EXPECT_EQ(_key._rep->Type(), publicKey._rep->Type());
    Signature signature(publicKey._rep->Type());
    ASSERT_EQ(signature.Sign(Bytes("data"), DIGEST_SHA1, _key), 0);
    EXPECT_EQ(signature.Verify(Bytes("data"), DIGEST_SHA1, publicKey), 1);
}

TEST_P(PrivateKeyForm, PresetSecretIsTakenWithoutAsking) {
    ScriptedAnswers answers(0, {});
    answers.Preset(PASSPHRASE);
    EXPECT_EQ(ReadWith(answers), 0);
    EXPECT_EQ(answers._asked, 0u);
}

TEST_P(PrivateKeyForm, WrongPassphrasesAreToldWhenTheTriesAreUsedUp) {
    if (!GetParam()._encrypted) {
        ScriptedAnswers none(0, {});
        EXPECT_EQ(ReadWith(none), 0);
        return;
    }
    ScriptedAnswers wrong(2, {"wrong", "wrong again", PASSPHRASE});
    EXPECT_EQ(ReadWith(wrong), PrivateKey::WRONG_PASSPHRASE);
    EXPECT_EQ(wrong._asked, 2u);
    EXPECT_EQ(_key._rep, nullptr);
    ScriptedAnswers second(2, {"wrong", PASSPHRASE});
    EXPECT_EQ(ReadWith(second), 0);
}

TEST_P(PrivateKeyForm, EveryCutFileIsRefused) {
    std::string const whole = Read("id");
    for (std::size_t length = 0; length + 2 < whole.size(); length += 97) {
        Write("id", whole.substr(0, length));
        ScriptedAnswers answers(1, {PASSPHRASE});
        EXPECT_EQ(ReadWith(answers), PrivateKey::BROKEN_FILE) << length;
    }
    EXPECT_EQ(_key._rep, nullptr);
}

INSTANTIATE_TEST_SUITE_P(PrivateKey, PrivateKeyForm, testing::ValuesIn(FORMS),
                         [](auto const& tested) { return tested.param._title; });

class PrivateKeyFile : public PrivateKeyFiles {
protected:
    std::array<BigNum, 6> Numbers(unsigned int count) {
        std::istringstream in(Text(_key._rep->EncodeSSH()));
        in.ignore(4 + 7);
        std::array<BigNum, 6> numbers;
        for (unsigned int i = 0; i < count; ++i) BigNum::Read2(in, numbers[i]._bn);
        EXPECT_EQ(in.peek(), std::istringstream::traits_type::eof());
        return numbers;
    }
};

TEST_F(PrivateKeyFile, DefaultHasNoImplementation) { EXPECT_EQ(PrivateKey()._rep, nullptr); }

TEST_F(PrivateKeyFile, AbsentFileIsToldByErrno) {
    EXPECT_EQ(ReadPlain(), -ENOENT);
    Write("id", "");
    ScriptedAnswers none(1, {});
    EXPECT_EQ(_key.Read(Path("id/below").c_str(), none), -ENOTDIR);
    EXPECT_EQ(_key.Read(_directory.Path().c_str(), none), -EISDIR);
    EXPECT_EQ(_key.Read(nullptr, none), -ENOENT);
}

TEST_F(PrivateKeyFile, FileThatIsNoKeyIsBroken) {
    for (char const* text :
         {"", "no key", "-----BEGIN OPENSSH PRIVATE KEY-----\n",
          "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
          "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n",
          "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n",
          "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----\n",
          "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n"}) {
        Write("id", text);
        EXPECT_EQ(ReadPlain(), PrivateKey::BROKEN_FILE) << text;
    }
}

TEST_F(PrivateKeyFile, OtherTypesOfKeyAreUnsupported) {
    for (char const* options : {"-t ed25519", "-t ecdsa", "-t ecdsa -m PEM", "-t ecdsa -m PKCS8"}) {
        Run("rm -f id id.pub");
        Keygen("id", options);
        EXPECT_EQ(ReadPlain(), PrivateKey::UNSUPPORTED_KEY) << options;
    }
}

TEST_F(PrivateKeyFile, WrongPresetIsFollowedByAllTries) {
    Keygen("id", "-t rsa -b 1024 -m PEM", PASSPHRASE);
    ScriptedAnswers answers(2, {"wrong", PASSPHRASE});
    answers.Preset("preset");
    EXPECT_EQ(ReadWith(answers), 0);
    EXPECT_EQ(answers._asked, 2u);
}

TEST_F(PrivateKeyFile, PresetIsTriedFirstWhenTheCallOperatorIsOverridden) {
    Keygen("id", "-t rsa -b 1024 -m PEM", PASSPHRASE);
    ScriptedAnswers answers(1, {"wrong"});
    answers.Preset(PASSPHRASE);
    EXPECT_EQ(ReadWith(answers), 0);
    EXPECT_EQ(answers._asked, 0u);
}

/// Takes no notice of the prompt.
class Unprompted : public ScriptedAnswers {
public:
    using ScriptedAnswers::ScriptedAnswers;
    void SetPrompt(String_t const&, String_t const&) override {}
};

TEST_F(PrivateKeyFile, PresetIsTriedForEveryFileWhenSetPromptIsOverridden) {
    Keygen("id", "-t rsa -b 1024 -m PEM", PASSPHRASE);
    Unprompted answers(0, {});
    answers.Preset(PASSPHRASE);
    for (char const* file : {"first", "second"}) {
        answers.SetPrompt("Enter passphrase for", file);
        EXPECT_EQ(ReadWith(answers), 0) << file;
    }
}

TEST_F(PrivateKeyFile, PresetThatWasTriedIsNotTheAnswerToTheQuestion) {
    Keygen("id", "-t rsa -b 1024 -m PEM", PASSPHRASE);
    EnterPassword enter(1, "Secret: ");
    enter.Preset("preset");
    EXPECT_TRUE(enter.HasPreset());
    EXPECT_LT(ReadWith(enter), 0);
    EXPECT_FALSE(enter.HasPreset());
}

TEST_F(PrivateKeyFile, EncryptedKeyWithoutTriesOrPresetHasNoPassphrase) {
    Keygen("id", "-t rsa -b 1024 -m PEM", PASSPHRASE);
    ScriptedAnswers answers(0, {PASSPHRASE});
    answers.Preset("");
    EXPECT_EQ(ReadWith(answers), PrivateKey::NO_PASSPHRASE);
    EXPECT_EQ(answers._asked, 0u);
}

TEST_F(PrivateKeyFile, RefusedPromptIsTheResult) {
    Keygen("id", "-t rsa -b 1024 -m PEM", PASSPHRASE);
    ScriptedAnswers answers(3, {});
    EXPECT_EQ(ReadWith(answers), ScriptedAnswers::NO_ANSWER);
    EXPECT_EQ(answers._asked, 1u);
}

TEST_F(PrivateKeyFile, EmptyPresetOnAPlainKeyIsFine) {
    Keygen("id", "-t rsa -b 1024");
    ScriptedAnswers answers(0, {});
    answers.Preset(String_t());
    EXPECT_EQ(ReadWith(answers), 0);
}

TEST_F(PrivateKeyFile, FailureKeepsTheKeyThatIsThere) {
    Keygen("id", "-t rsa -b 1024");
    ASSERT_EQ(ReadPlain(), 0);
    Write("id", "broken");
    EXPECT_EQ(ReadPlain(), PrivateKey::BROKEN_FILE);
    ASSERT_NE(_key._rep, nullptr);
    EXPECT_TRUE(_key._rep->IsLoaded());
}

TEST_F(PrivateKeyFile, SecondReadReplacesTheKey) {
    Keygen("id", "-t rsa -b 1024");
    ASSERT_EQ(ReadPlain(), 0);
    Run("rm id id.pub");
    Keygen("id", "-t dsa");
    ASSERT_EQ(ReadPlain(), 0);
    EXPECT_EQ(_key._rep->Type(), KEY_DSA);
}

TEST_F(PrivateKeyFile, RsaIsEncodedForTheAgent) {
    for (char const* options : {"-t rsa -b 1024", "-t rsa -b 1024 -m PEM"}) {
        Run("rm -f id id.pub");
        Keygen("id", options);
        ASSERT_EQ(ReadPlain(), 0);
        EXPECT_EQ(ToHex(_key._rep->EncodeSSH().SubStr(0, 11)), "000000077373682d727361");
        auto const [n, e, d, inverse, p, q] = Numbers(6);
        std::unique_ptr<BN_CTX, void (*)(BN_CTX*)> context(BN_CTX_new(), BN_CTX_free);
        BigNum result;
        BN_mul(result._bn, p._bn, q._bn, context.get());
        EXPECT_EQ(BN_cmp(result._bn, n._bn), 0);
        BN_mod_mul(result._bn, inverse._bn, q._bn, p._bn, context.get());
        EXPECT_TRUE(BN_is_one(result._bn));
        BN_sub_word(p._bn, 1);
        BN_mod_mul(result._bn, e._bn, d._bn, p._bn, context.get());
        EXPECT_TRUE(BN_is_one(result._bn));

        PublicKey publicKey;
        ASSERT_EQ(publicKey.ReadSSH(Path("id.pub").c_str()), 0);
        std::ostringstream blob;
        blob << std::string("\0\0\0\7ssh-rsa", 11);
        BigNum::Write2(blob, e._bn);
        BigNum::Write2(blob, n._bn);
        EXPECT_EQ(ToHex(blob.str()), ToHex(publicKey._rep->EncodeSSH()));
    }
}

TEST_F(PrivateKeyFile, DsaIsEncodedForTheAgent) {
    Keygen("id", "-t dsa");
    ASSERT_EQ(ReadPlain(), 0);
    PublicKey publicKey;
    ASSERT_EQ(publicKey.ReadSSH(Path("id.pub").c_str()), 0);
    ByteString const encoded = _key._rep->EncodeSSH();
    ByteString const blob = publicKey._rep->EncodeSSH();
    EXPECT_EQ(ToHex(encoded.SubStr(0, blob.Length())), ToHex(blob));
    auto const [p, q, g, y, x, none] = Numbers(5);
    std::unique_ptr<BN_CTX, void (*)(BN_CTX*)> context(BN_CTX_new(), BN_CTX_free);
    BigNum result;
    BN_mod_exp(result._bn, g._bn, x._bn, p._bn, context.get());
    EXPECT_EQ(BN_cmp(result._bn, y._bn), 0);
}

} // namespace
