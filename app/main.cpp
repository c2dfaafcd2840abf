// kvshogi: one running program per user. A later start hands its request to
// the running one and ends; the first brings up the toolkit and the window.
#include <wx/app.h>

#include <memory>
#include <string>
#include <vector>

#include "app/frame/kvs_app.h"
#include "platform/instance/single_instance.h"

int main(int argc, char** argv) {
  using kvs::platform::SingleInstance;
  std::vector<std::string> files(argv + 1, argv + argc);
  std::unique_ptr<SingleInstance> instance;
  if (std::optional<std::string> folder = kvs::platform::InstanceFolder()) {
    instance = std::make_unique<SingleInstance>(*folder, "kvshogi");
    switch (instance->Acquire({files})) {
      case SingleInstance::Start::kFirst:
        break;
      case SingleInstance::Start::kForwarded:
      case SingleInstance::Start::kStarting:
        return 0;
      case SingleInstance::Start::kFailed:
        instance.reset();  // run without the check
        break;
    }
  }
  wxApp::SetInstance(new CKVSApp(std::move(instance), std::move(files)));
  return wxEntry(argc, argv);
}
