// The installer configuration, read from a resource holding any bytes (a
// byte-order mark, then UTF-16 XML), with fixed answers from the system: no
// download dialog succeeds and no folder is asked of the real system.
#include "configuration.h"
#include "fuzz_support.h"
#include "setup_errors.h"
#include "setup_system.h"

namespace {

class InputResource : public ResourceReader {
public:
  InputResource(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  Result Lock(std::u16string_view, std::u16string_view, const uint8_t **bytes, size_t *size) override {
    *bytes = data_;
    *size = size_;
    return Result::kOk;
  }

private:
  const uint8_t *data_;
  size_t size_;
};

void FixServices() {
  SetupServices &services = CurrentSetupServices();
  services.appFolder = [] { return std::u16string(u"/fuzz/app"); };
  services.systemFolder = [] { return std::u16string(u"/fuzz/system"); };
  services.windowsFolder = [] { return std::u16string(u"/fuzz/windows"); };
  services.tempFolder = [] { return std::u16string(u"/fuzz/temp/"); };
  services.userLcid = [] { return uint16_t{1033}; };
  services.osId = [] { return int32_t{60}; };
  services.showError = [](const std::u16string &) {};
  services.runDownloadDialog = [](const DownloadDialogConfiguration &) { return false; };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool fixed = (FixServices(), true);
  (void)fixed;
  InputResource resource(data, size);
  InstallConfiguration configuration;
  try {
    LoadResourceConfiguration(resource, configuration);
  } catch (const std::u16string &) {
  } catch (const SetupFailure &) {
  }
  return 0;
}
