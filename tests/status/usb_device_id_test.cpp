// SPDX-License-Identifier: Apache-2.0
// The portable USB device-ID logic over a fake printer source: key lookup, descriptor
// fallbacks, last-enumerated-wins and the cut into pDevideID.
#include "usb_device_id.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// One fake interface: what each read returns, and which reads were made.
struct FakePrinter : UsbPrinterInterface {
  std::optional<std::string> deviceId;
  bool descriptorOk = true;
  unsigned char manufacturerIndex = 1, productIndex = 2, serialIndex = 3;
  std::map<int, std::string> strings;  // index -> UTF-8
  std::vector<std::string> calls;

  std::optional<std::string> ReadDeviceId(int timeoutMs) override {
    calls.push_back("id/" + std::to_string(timeoutMs));
    return deviceId;
  }
  bool ReadDeviceDescriptor(unsigned char (&d)[kDeviceDescriptorSize], int timeoutMs) override {
    calls.push_back("desc/" + std::to_string(timeoutMs));
    d[kManufacturerIndexOffset] = manufacturerIndex;
    d[kProductIndexOffset] = productIndex;
    d[kSerialIndexOffset] = serialIndex;
    return descriptorOk;
  }
  std::optional<std::string> ReadString(int index, int lang, int timeoutMs) override {
    calls.push_back("str" + std::to_string(index) + "/" + std::to_string(lang) + "/" +
                    std::to_string(timeoutMs));
    auto it = strings.find(index);
    if (it == strings.end()) return std::nullopt;
    return it->second;
  }
};

struct FakeSource : UsbPrinterSource {
  std::vector<FakePrinter> printers;
  int ForEachPrinterInterface(const std::function<void(UsbPrinterInterface &)> &cb) override {
    for (FakePrinter &p : printers) cb(p);
    return 0;
  }
};

struct KeyCase {
  const char *name;
  const char *deviceId;
  std::optional<std::string> manufacturer;
};

class StatusCopyValueForKey : public testing::TestWithParam<KeyCase> {};

TEST_P(StatusCopyValueForKey, FindsKeysAtPieceStart) {
  const KeyCase &c = GetParam();
  EXPECT_EQ(copy_value_for_key(c.deviceId, kManufacturerKeys), c.manufacturer);
}

INSTANTIATE_TEST_SUITE_P(
    Status, StatusCopyValueForKey,
    testing::Values(KeyCase{"FirstKey", "MFG:Kavren;MDL:TX460;", "Kavren"},
                    KeyCase{"SecondKey", "MDL:TX460;MANUFACTURER:Kavren;", "Kavren"},
                    KeyCase{"FirstPieceWinsOverKeyOrder", "MANUFACTURER:A;MFG:B;", "A"},
                    KeyCase{"CaseAndLeadingSpaces", "MDL:X;   mfg: Kavren ;", "Kavren"},
                    KeyCase{"PrefixedKeyDoesNotCount", "XMFG:A;MDL:Y;", std::nullopt},
                    KeyCase{"KeyInsideValueDoesNotCount", "CMD:MFG:A;", std::nullopt},
                    KeyCase{"EmptyValueIsPresent", "MFG:;MDL:X;", ""},
                    KeyCase{"LastPieceWithoutSemicolon", "MDL:X;MFG:Tail", "Tail"},
                    KeyCase{"EmptyText", "", std::nullopt},
                    KeyCase{"NoText", nullptr, std::nullopt}),
    [](const testing::TestParamInfo<KeyCase> &i) { return std::string(i.param.name); });

TEST(StatusCopyValueForKey, SerialKeys) {
  EXPECT_EQ(copy_value_for_key("MFG:A;SERN:123;", kSerialKeys), "123");
  EXPECT_EQ(copy_value_for_key("MFG:A;SN: 9 ;", kSerialKeys), "9");
  EXPECT_EQ(copy_value_for_key("MFG:A;MODEL:M;", kModelKeys), "M");
}

struct TextCase {
  const char *name;
  std::optional<std::string> deviceId;
  bool descriptorOk;
  unsigned char serialIndex;
  std::map<int, std::string> strings;
  std::optional<std::string> result;
};

class StatusUsbDeviceIdText : public testing::TestWithParam<TextCase> {};

TEST_P(StatusUsbDeviceIdText, FillsMissingKeysFromDescriptorStrings) {
  const TextCase &c = GetParam();
  FakePrinter p;
  p.deviceId = c.deviceId;
  p.descriptorOk = c.descriptorOk;
  p.serialIndex = c.serialIndex;
  p.strings = c.strings;
  EXPECT_EQ(DeviceIdTextForInterface(p), c.result);
  for (const std::string &call : p.calls) {
    EXPECT_NE(call.find("/5000"), std::string::npos) << call << " without the 5000 ms timeout";
  }
}

const std::map<int, std::string> kStrings = {{1, "M"}, {2, "P"}, {3, "S"}};

INSTANTIATE_TEST_SUITE_P(
    Status, StatusUsbDeviceIdText,
    testing::Values(
        TextCase{"CompleteIdUnchanged", "MFG:K;MDL:X;SN:1;", true, 3, kStrings,
                 "MFG:K;MDL:X;SN:1;"},
        TextCase{"ModelOnly", "MDL:X;CMD:Y;", true, 3, kStrings, "MFG:M;SERN:S;MDL:X;CMD:Y;"},
        TextCase{"NoSerialIndex", "MDL:X;", true, 0, kStrings, "MFG:M;MDL:X;"},
        TextCase{"UnreadableStringLeftOut", "MDL:X;", true, 3, {{3, "S"}}, "SERN:S;MDL:X;"},
        TextCase{"NoDeviceId", std::nullopt, true, 3, kStrings, "MFG:M;MDL:P;SERN:S;"},
        TextCase{"DescriptorFailsNoResult", "MDL:X;", false, 3, kStrings, std::nullopt},
        TextCase{"Utf8StringsKept",
                 "MDL:X;SN:1;",
                 true,
                 3,
                 {{1, "K\xC3\xA4vren"}},
                 "MFG:K\xC3\xA4vren;MDL:X;SN:1;"}),
    [](const testing::TestParamInfo<TextCase> &i) { return std::string(i.param.name); });

TEST(StatusUsbDeviceIdText, ReadsUsEnglishStringsOfTheDescriptorIndexes) {
  FakePrinter p;
  p.deviceId = "CMD:QX;";
  p.manufacturerIndex = 7;
  p.productIndex = 8;
  p.serialIndex = 9;
  p.strings = {{7, "M"}, {8, "P"}, {9, "S"}};
  EXPECT_EQ(DeviceIdTextForInterface(p), "MFG:M;MDL:P;SERN:S;CMD:QX;");
  std::vector<std::string> expected = {"id/5000", "desc/5000", "str7/1033/5000", "str8/1033/5000",
                                       "str9/1033/5000"};
  EXPECT_EQ(p.calls, expected);
}

TEST(StatusListDevices, LastInterfaceWithAResultWins) {
  FakeSource source;
  source.printers.resize(3);
  source.printers[0].deviceId = "MFG:A;MDL:1;SN:1;";
  source.printers[1].deviceId = "MFG:B;MDL:2;SN:2;";
  source.printers[2].deviceId = "MDL:3;";
  source.printers[2].descriptorOk = false;  // yields nothing: keeps the previous text
  char out[kDeviceIdBufferSize];
  std::strcpy(out, "old");
  EXPECT_EQ(list_devices(source, out, sizeof out), 0);
  EXPECT_STREQ(out, "MFG:B;MDL:2;SN:2;");
  for (const FakePrinter &p : source.printers) EXPECT_FALSE(p.calls.empty());
}

TEST(StatusListDevices, NoPrinterLeavesTheBufferAlone) {
  FakeSource source;
  char out[kDeviceIdBufferSize];
  std::memset(out, 'z', sizeof out);
  list_devices(source, out, sizeof out);
  EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, 'z'));
}

TEST(StatusListDevices, GlobalSourceFillsPDevideID) {
  FakeSource source;
  source.printers.resize(1);
  source.printers[0].deviceId = "MFG:A;MDL:1;SN:1;";
  g_UsbPrinterSource = &source;
  std::memset(pDevideID, 0, sizeof pDevideID);
  list_devices();
  g_UsbPrinterSource = nullptr;
  EXPECT_STREQ(pDevideID, "MFG:A;MDL:1;SN:1;");
}

TEST(StatusStoreDeviceIdText, CutsAtACharacterBoundary) {
  char out[kDeviceIdBufferSize];
  // 1022 ASCII bytes then a 3-byte character: it does not fit and is dropped whole.
  std::string text = std::string(1022, 'a') + "\xE2\x82\xAC" + "tail";
  StoreDeviceIdText(text, out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(1022, 'a'));
  // Exactly 1023 bytes fit.
  text = std::string(1020, 'a') + "\xE2\x82\xAC";
  StoreDeviceIdText(text, out, sizeof out);
  EXPECT_EQ(std::string(out), text);
  // A small buffer keeps its NUL.
  char small[4];
  StoreDeviceIdText("\xC3\xA4\xC3\xA4", small, sizeof small);
  EXPECT_STREQ(small, "\xC3\xA4");
}

TEST(StatusUtf16, DecodesDescriptorText) {
  const unsigned char ascii[] = {'K', 0, 'v', 0};
  EXPECT_EQ(Utf16LeToUtf8(ascii, sizeof ascii), "Kv");
  const unsigned char mixed[] = {0xE4, 0x00, 0xAC, 0x20, 0x3D, 0xD8,
                                 0x00, 0xDE, 0x00, 0xD8, 'x',  0};
  EXPECT_EQ(Utf16LeToUtf8(mixed, sizeof mixed),
            "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBDx");
  const unsigned char nul[] = {'a', 0, 0, 0, 'b', 0, 'c'};  // NUL ends; odd byte ignored
  EXPECT_EQ(Utf16LeToUtf8(nul, sizeof nul), "a");
}

}  // namespace
