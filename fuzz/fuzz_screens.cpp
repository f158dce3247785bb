// The stock screens and the facade's methods with any texts, numbers and lengths
// (negative ones included), one call after another. The waiting forms get a scripted
// run of keys that always ends in a confirm or a cancel. After every call: nothing
// written outside a record or a buffer, the texts handed in unchanged, the texts handed
// back within their fields, and the results the ones the methods promise.
//
// Input: one byte choosing the call, then its arguments in order (numbers as 32 bits,
// texts up to a NUL, records as they lie in memory, key scripts as a count and codes),
// then the next call.
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "fuzz/bytes.h"
#include "fuzz/guarded.h"
#include "fuzz/harness.h"
#include "sim/devices/devsim.h"
#include "tavlo.h"

namespace {

constexpr size_t kLongestText = 300;  // well past the 63 characters of a field
constexpr int kLargestBuffer = 4096;  // lengths above it are folded into it
constexpr int kMostKeys = 32;
constexpr int kMostInfoTexts = 5;  // ShowInfo reads no more than these

using fuzz::Bytes;
using fuzz::Guarded;
using fuzz::require;

// A text of the host's in a buffer of its exact size, checked unchanged afterwards.
class HostText {
public:
    explicit HostText(Bytes &in) : text_(in.text(kLongestText)), record_(text_.size() + 1) {
        memcpy(record_.data(), text_.c_str(), text_.size() + 1);
    }
    char *get() { return record_.as<char>(); }
    void check() const {
        record_.check("a text handed in");
        require(memcmp(record_.data(), text_.c_str(), text_.size() + 1) == 0,
                "a text handed in was changed");
    }

private:
    std::string text_;
    Guarded record_;
};

// Keys for a waiting form, one on each pass of its loop, the last a confirm or a
// cancel; afterwards the clock runs past all of them, so nothing reaches the next call.
class KeyScript {
public:
    explicit KeyScript(Bytes &in) {
        int count = in.byte() % kMostKeys;
        for (int i = 0; i < count; ++i) codes_.push_back(in.byte() % 40);
        codes_.push_back(in.byte() & 1 ? TAVLO_KEY_CANCEL : TAVLO_KEY_CONFIRM);
        const uint64_t start = devsim::now_us();
        for (size_t pass = 1; pass <= codes_.size(); ++pass)
            devsim::press_at(start + pass * fuzz::kPassUs - fuzz::kPassUs / 2, codes_[pass - 1]);
        end_us_ = start + (codes_.size() + 1) * fuzz::kPassUs;
    }
    ~KeyScript() {
        uint64_t now = devsim::now_us();
        if (now < end_us_) usleep(static_cast<useconds_t>(end_us_ - now));
        key_get_keypressed();
    }

private:
    std::vector<uint16_t> codes_;
    uint64_t end_us_;
};

void check_field(const char (&field)[TAVLO_TEXT_SIZE], const char *what) {
    require(strnlen(field, TAVLO_TEXT_SIZE) < TAVLO_TEXT_SIZE, what);
}

int32_t number(Bytes &in) { return in.take<int32_t>(); }

// Negative lengths stay as they are; a buffer is never larger than kLargestBuffer.
int buffer_length(Bytes &in) {
    int32_t length = number(in);
    return length < 0 ? length : length % (kLargestBuffer + 1);
}

void open_user_setting(Bytes &in) {
    int user_length = buffer_length(in), password_length = buffer_length(in);
    Guarded user(user_length > 0 ? user_length : 0);
    Guarded password(password_length > 0 ? password_length : 0);
    bool valid = user_length >= 0 && password_length >= 0;
    int result;
    {
        KeyScript keys(in);
        result = CTavlo().OpenUserSetting(user.as<char>(), user_length, password.as<char>(),
                                          password_length);
    }
    user.check("the user buffer");
    password.check("the password buffer");
    require(
        valid ? result == TAVLO_RESULT_CONFIRMED || result == TAVLO_RESULT_CANCELLED : result == -1,
        "OpenUserSetting gave a result it does not promise");
}

void user_setting_record(Bytes &in) {
    Guarded record(sizeof(UserSetting));
    UserSetting *setting = record.as<UserSetting>();
    in.fill(setting, sizeof *setting);
    {
        KeyScript keys(in);
        tavlo_open_user_setting(setting);
    }
    record.check("the user setting record");
    check_field(setting->user, "the user name without its NUL");
    check_field(setting->password, "the password without its NUL");
    require(setting->result == TAVLO_RESULT_CONFIRMED || setting->result == TAVLO_RESULT_CANCELLED,
            "the form ended without a confirm or a cancel");
}

void update_info_record(Bytes &in) {
    Guarded record(sizeof(UpdateInfo));
    in.fill(record.data(), record.size());
    const std::vector<uint8_t> before(record.data(), record.data() + record.size());
    tavlo_open_update_info(record.as<UpdateInfo>());
    record.check("the status record");
    require(memcmp(before.data(), record.data(), record.size()) == 0,
            "the status record was changed");
}

// As many entries as the library may read: `count` of them, but never more than five.
void show_info(Bytes &in) {
    int count = number(in);
    int entries = count < 0 ? 0 : count > kMostInfoTexts ? kMostInfoTexts : count;
    std::vector<std::unique_ptr<HostText>> texts;
    Guarded array(entries * sizeof(const char *));
    const char **pointers = array.as<const char *>();
    for (int i = 0; i < entries; ++i) {
        bool null = in.byte() & 1;
        texts.emplace_back(new HostText(in));
        pointers[i] = null ? nullptr : texts.back()->get();
    }
    CTavlo().ShowInfo(in.byte() & 1 ? nullptr : pointers, count);
    array.check("the array of texts");
    for (const auto &text : texts) text->check();
}

template <typename Call>
void with_text(Bytes &in, Call call) {
    HostText text(in);
    call(text.get());
    text.check();
}

void one_call(Bytes &in) {
    CTavlo tavlo;
    switch (in.byte() % 16) {
    case 0:
        with_text(in, [&](char *text) { tavlo.DispNoticeInfo(text); });
        break;
    case 1:
        with_text(in, [&](const char *text) { tavlo.DispNoticeInfo(text); });
        break;
    case 2:
        open_user_setting(in);
        break;
    case 3:
        require(tavlo.SetUpgradingProgressBar(number(in)) == 0, "the progress bar gave a result");
        break;
    case 4: {
        int code = number(in);
        tavlo.ShowUpgradingAutop2FailedInfoWithID(code, number(in));
        break;
    }
    case 5:
        tavlo.ShowUpgradedExtInfo(number(in));
        break;
    case 6:
        tavlo.ShowUpgradingExtInfo(number(in));
        break;
    case 7:
        tavlo.ShowUpgradingExtFailed();
        break;
    case 8:
        with_text(in, [&](char *text) { tavlo.ShowUpgradingFailedInfo(text, number(in)); });
        break;
    case 9:
        with_text(in, [&](char *text) { tavlo.ShowUpgradingFailedInfoWithID(text, number(in)); });
        break;
    case 10:
        tavlo.ShowUpgradingFailedInfo(static_cast<char *>(nullptr), number(in));
        break;
    case 11:
        show_info(in);
        break;
    case 12:
        update_info_record(in);
        break;
    case 13:
        user_setting_record(in);
        break;
    case 14:
        with_text(in, [](char *text) { tavlo_display_updating_line(text); });
        break;
    default:
        tavlo.ShowVersion();
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Bytes in(data, size);
    while (!in.empty()) one_call(in);
    fuzz::end_case();
    return 0;
}
