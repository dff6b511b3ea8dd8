#include <brantle/cindral/private_key.h>

#include <array>
#include <cerrno>
#include <memory>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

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
    {"RsaPem", "-t rsa -b 1024 -m PEM", false, "true"},
    {"RsaPemEncrypted", "-t rsa -b 1024 -m PEM", true, "true"},
    {"RsaPkcs8", "-t rsa -b 1024 -m PKCS8", false, "true"},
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

TEST_P(PrivateKeyForm, PresetPassphraseIsUsedWithoutAsking) {
    ScriptedAnswers answers(0, {});
    answers.Preset(PASSPHRASE);
    EXPECT_EQ(ReadWith(answers), 0);
    EXPECT_EQ(answers._asked, 0u);
}

TEST_P(PrivateKeyForm, WrongPassphraseIsReportedAfterTheLastTry) {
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

TEST_P(PrivateKeyForm, EveryTruncatedFileIsRefused) {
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

TEST_F(PrivateKeyFile, MissingFileIsReportedByErrno) {
    EXPECT_EQ(ReadPlain(), -ENOENT);
    Write("id", "");
    ScriptedAnswers none(1, {});
    EXPECT_EQ(_key.Read(Path("id/below").c_str(), none), -ENOTDIR);
    EXPECT_EQ(_key.Read(_directory.Path().c_str(), none), -EISDIR);
    EXPECT_EQ(_key.Read(nullptr, none), -ENOENT);
}

TEST_F(PrivateKeyFile, FileWithoutAKeyIsBroken) {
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

TEST_F(PrivateKeyFile, AllTriesFollowAWrongPreset) {
    Keygen("id", "-t rsa -b 1024 -m PEM", PASSPHRASE);
    ScriptedAnswers answers(2, {"wrong", PASSPHRASE});
    answers.Preset("preset");
    EXPECT_EQ(ReadWith(answers), 0);
    EXPECT_EQ(answers._asked, 2u);
}

TEST_F(PrivateKeyFile, AnswerLongerThanItsBufferIsCut) {
    Keygen("id", "-t rsa -b 1024 -m PEM", PASSPHRASE);
    ScriptedAnswers answers(1, {std::string(100000, 'x')});
    EXPECT_EQ(ReadWith(answers), PrivateKey::WRONG_PASSPHRASE);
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

TEST_F(PrivateKeyFile, RefusedPromptIsReturned) {
    Keygen("id", "-t rsa -b 1024 -m PEM", PASSPHRASE);
    ScriptedAnswers answers(3, {});
    EXPECT_EQ(ReadWith(answers), ScriptedAnswers::NO_ANSWER);
    EXPECT_EQ(answers._asked, 1u);
}

TEST_F(PrivateKeyFile, EmptyPresetIsAcceptedForAPlainKey) {
    Keygen("id", "-t rsa -b 1024");
    ScriptedAnswers answers(0, {});
    answers.Preset(String_t());
    EXPECT_EQ(ReadWith(answers), 0);
}

TEST_F(PrivateKeyFile, FailureKeepsTheOldKey) {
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

/// How a key file of any type is made; the key is in "id", its public half in "id.pub".
struct AnyForm {
    char const* _title;
    char const* _type; ///< as OpenSSL names it
    char const* _options;
    bool _encrypted;
    bool _hasPublicBlob; ///< the file itself holds it in the clear
    char const* _after;  ///< command run afterwards
};

std::ostream& operator<<(std::ostream& out, AnyForm const& form) { return out << form._title; }

constexpr char const* PKCS8_ED25519 = "openssl genpkey -algorithm ed25519 -out id && "
                                      "openssl pkey -in id -pubout -out id.pem";
constexpr char const* PKCS8_ED25519_ENCRYPTED =
    "openssl genpkey -algorithm ed25519 -aes256 -pass 'pass:correct horse' -out id && "
    "openssl pkey -in id -passin 'pass:correct horse' -pubout -out id.pem";
/// ssh-keygen doesn't write this type as PEM: the header of RFC 8410, and the key.
constexpr char const* ED25519_PEM =
    "(printf '\\060\\052\\060\\005\\006\\003\\053\\145\\160\\003\\041\\000'; "
    "cut -d' ' -f2 id.pub | base64 -d | tail -c 32) | openssl pkey -pubin -inform DER -out id.pem";
constexpr char const* PUBLIC_PEM = "ssh-keygen -e -m PKCS8 -f id.pub > id.pem";
constexpr char const* SEC1_WITH_PARAMETERS =
    "openssl ecparam -name prime256v1 -genkey -out id && openssl ec -in id -pubout -out id.pem";

constexpr AnyForm ANY_FORMS[] = {
    {"Ed25519OpenSSH", "ED25519", "-t ed25519", false, true, ED25519_PEM},
    {"Ed25519OpenSSHCtr", "ED25519", "-t ed25519 -a 1", true, true, ED25519_PEM},
    {"Ed25519Pkcs8", "ED25519", nullptr, false, false, PKCS8_ED25519},
    {"Ed25519Pkcs8Encrypted", "ED25519", nullptr, true, false, PKCS8_ED25519_ENCRYPTED},
    {"Nistp256OpenSSH", "EC", "-t ecdsa -b 256", false, true, PUBLIC_PEM},
    {"Nistp384OpenSSHCtr", "EC", "-t ecdsa -b 384 -a 1", true, true, PUBLIC_PEM},
    {"Nistp521OpenSSHCbc", "EC", "-t ecdsa -b 521 -a 1 -Z aes256-cbc", true, true, PUBLIC_PEM},
    {"Nistp256Sec1", "EC", "-t ecdsa -b 256 -m PEM", false, false, PUBLIC_PEM},
    {"Nistp384Sec1Encrypted", "EC", "-t ecdsa -b 384 -m PEM", true, false, PUBLIC_PEM},
    {"Nistp256Sec1AfterItsParameters", "EC", nullptr, false, false, SEC1_WITH_PARAMETERS},
    {"Nistp521Pkcs8", "EC", "-t ecdsa -b 521 -m PKCS8", false, false, PUBLIC_PEM},
    {"Nistp521Pkcs8Encrypted", "EC", "-t ecdsa -b 521 -m PKCS8", true, false, PUBLIC_PEM},
    {"RsaOpenSSH", "RSA", "-t rsa -b 1024", false, true, PUBLIC_PEM},
    {"RsaOpenSSHCtr", "RSA", "-t rsa -b 1024 -a 1", true, true, PUBLIC_PEM},
    {"RsaPem", "RSA", "-t rsa -b 1024 -m PEM", false, false, PUBLIC_PEM},
    {"RsaPkcs8Encrypted", "RSA", "-t rsa -b 1024 -m PKCS8", true, false, PUBLIC_PEM},
    {"DsaOpenSSH", "DSA", "-t dsa", false, true, PUBLIC_PEM},
};

class AnyKeyForm : public KeyFiles, public testing::WithParamInterface<AnyForm> {
protected:
    void SetUp() override {
        if (GetParam()._options) Keygen("id", GetParam()._options, GetParam()._encrypted ? PASSPHRASE : "");
        Run(GetParam()._after);
    }
    void TearDown() override { EVP_PKEY_free(_key); }
    int ReadWith(EnterPassword* enter) {
        return PrivateKey::ReadAny(Path("id").c_str(), enter, _publicBlob, _key);
    }
    void ExpectPublicBlob() {
        if (!GetParam()._hasPublicBlob) {
            EXPECT_EQ(_publicBlob.Length(), 0u);
            return;
        }
        Run("cut -d' ' -f2 id.pub | base64 -d > blob");
        EXPECT_EQ(Text(_publicBlob), Read("blob"));
    }

    ByteString _publicBlob;
    EVP_PKEY* _key = nullptr;
};

TEST_P(AnyKeyForm, IsReadWithItsPublicHalf) {
    ScriptedAnswers answers(1, {PASSPHRASE});
    ASSERT_EQ(ReadWith(&answers), 0);
    EXPECT_EQ(answers._asked, GetParam()._encrypted ? 1u : 0u);
    EXPECT_TRUE(EVP_PKEY_is_a(_key, GetParam()._type));
    std::string const pem = Read("id.pem");
    std::unique_ptr<BIO, int (*)(BIO*)> const bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> const publicKey(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    ASSERT_TRUE(publicKey);
    EXPECT_EQ(EVP_PKEY_eq(publicKey.get(), _key), 1);
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> const context(
        EVP_PKEY_CTX_new_from_pkey(nullptr, _key, nullptr), EVP_PKEY_CTX_free);
    EXPECT_EQ(EVP_PKEY_pairwise_check(context.get()), 1);
    ExpectPublicBlob();
}

TEST_P(AnyKeyForm, NoPassphraseIsAskedForWithoutACallback) {
    EXPECT_EQ(ReadWith(nullptr), GetParam()._encrypted ? PrivateKey::NO_PASSPHRASE : 0);
    EXPECT_EQ(_key == nullptr, GetParam()._encrypted);
    ExpectPublicBlob();
}

TEST_P(AnyKeyForm, PassphraseIsAskedForUntilTheTriesAreUsedUp) {
    unsigned int const wrong = GetParam()._encrypted ? 1 : 0;
    ScriptedAnswers tooFew(1, {"wrong", PASSPHRASE});
    EXPECT_EQ(ReadWith(&tooFew), wrong ? PrivateKey::WRONG_PASSPHRASE : 0);
    EXPECT_EQ(tooFew._asked, wrong);
    EXPECT_EQ(_key == nullptr, GetParam()._encrypted);
    EVP_PKEY_free(_key);
    ScriptedAnswers enough(2, {"wrong", PASSPHRASE});
    EXPECT_EQ(ReadWith(&enough), 0);
    EXPECT_EQ(enough._asked, 2 * wrong);
}

TEST_P(AnyKeyForm, EveryCutFileIsRefused) {
    std::string const whole = Read("id");
    for (std::size_t length = 0; length + 2 < whole.size(); length += 97) {
        Write("id", whole.substr(0, length));
        ScriptedAnswers answers(1, {PASSPHRASE});
        EXPECT_EQ(ReadWith(&answers), PrivateKey::BROKEN_FILE) << length;
    }
    EXPECT_EQ(_key, nullptr);
}

INSTANTIATE_TEST_SUITE_P(PrivateKey, AnyKeyForm, testing::ValuesIn(ANY_FORMS),
                         [](auto const& tested) { return tested.param._title; });

class AnyKey : public PrivateKeyFiles {
protected:
    void TearDown() override { EVP_PKEY_free(_any); }
    int ReadAny() { return PrivateKey::ReadAny(Path("id").c_str(), nullptr, _publicBlob, _any); }
    static std::string String(std::string const& text) {
        return std::string{0, 0, static_cast<char>(text.size() >> 8), static_cast<char>(text.size())} + text;
    }
    /// The body of a plain file with one key.
    static std::string Body(std::string const& publicBlob, std::string const& privateHalf) {
        std::string plain = "samesame" + privateHalf + String("comment");
        for (char padding = 1; plain.size() % 8 != 0; ++padding) plain += padding;
        return std::string("openssh-key-v1\0", 15) + String("none") + String("none") + String("") +
               std::string("\0\0\0\1", 4) + String(publicBlob) + String(plain);
    }
    static std::string Ed25519(std::string const& seed) {
        return String("ssh-ed25519") + String(std::string(32, 'p')) + String(seed + std::string(32, 'p'));
    }

    ByteString _publicBlob;
    EVP_PKEY* _any = nullptr;
};

TEST_F(AnyKey, FileThatCannotBeReadGivesErrno) {
    EXPECT_EQ(ReadAny(), -ENOENT);
    EXPECT_EQ(PrivateKey::ReadAny(nullptr, nullptr, _publicBlob, _any), -ENOENT);
}

TEST_F(AnyKey, PublicBlobOfAnEarlierFileIsForgotten) {
    Keygen("id", "-t ed25519");
    ASSERT_EQ(ReadAny(), 0);
    ASSERT_NE(_publicBlob.Length(), 0u);
    Run("rm id");
    EXPECT_EQ(ReadAny(), -ENOENT);
    EXPECT_EQ(_publicBlob.Length(), 0u);
}

TEST_F(AnyKey, TypesThatNeedADeviceAreUnsupported) {
    Armour(Body(String("sk-ssh-ed25519@openssh.com"), Ed25519(std::string(32, 's'))));
    EXPECT_EQ(ReadAny(), PrivateKey::UNSUPPORTED_KEY);
}

TEST_F(AnyKey, Ed25519PrivateHalfHas64Bytes) {
    for (std::size_t size : {0u, 31u, 33u, 64u}) {
        Armour(Body(String("ssh-ed25519"), Ed25519(std::string(size, 's'))));
        EXPECT_EQ(ReadAny(), PrivateKey::BROKEN_FILE) << size;
    }
    Armour(Body(String("ssh-ed25519"), Ed25519(std::string(32, 's'))));
    EXPECT_EQ(ReadAny(), 0);
}

TEST_F(AnyKey, Ed25519KeyWithTwoPublicHalvesIsBroken) {
    std::string const seed(32, 's');
    for (std::string const& first : {std::string(32, 'q'), std::string(31, 'p'), std::string(33, 'p')}) {
        Armour(Body(String("ssh-ed25519"),
                    String("ssh-ed25519") + String(first) + String(seed + std::string(32, 'p'))));
        EXPECT_EQ(ReadAny(), PrivateKey::BROKEN_FILE) << first;
    }
}

TEST_F(AnyKey, EcdsaKeyOfNoKnownCurveIsBroken) {
    std::string const number = String(std::string(32, '\1'));
    for (char const* curve : {"", "nistp", "nistp999", "nistp2560", "secp2561"}) {
        Armour(Body(String("ecdsa-sha2-nistp256"), String("ecdsa-sha2-nistp256") + String(curve) +
                                                       String("\4" + std::string(64, 'x')) + number));
        EXPECT_EQ(ReadAny(), PrivateKey::BROKEN_FILE) << curve;
    }
}

TEST_F(AnyKey, EcdsaKeyOffTheCurveIsBroken) {
    Armour(Body(String("ecdsa-sha2-nistp256"), String("ecdsa-sha2-nistp256") + String("nistp256") +
                                                   String("\4" + std::string(64, 'x')) +
                                                   String(std::string(32, '\1'))));
    EXPECT_EQ(ReadAny(), PrivateKey::BROKEN_FILE);
}

TEST_F(AnyKey, HiddenInAFileOfAnotherTypeIsNotReadByRead) {
    Armour(Body(String("ssh-rsa"), Ed25519(std::string(32, 's'))));
    EXPECT_EQ(ReadPlain(), PrivateKey::BROKEN_FILE);
}

} // namespace
