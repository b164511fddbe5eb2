// Loads ICU's common library on first use and resolves the functions the program calls.
#include "util/Icu.h"

#include "util/Errors.h"
#include "util/Messages.h"

#include <dlfcn.h>

#include <atomic>
#include <string>

namespace util {
namespace {

#define CS_ICU_TEXT(x) #x
#define CS_ICU_STRING(x) CS_ICU_TEXT(x)

// The library of the major version whose headers the program was built with: its functions
// carry that version in their names.
constexpr const char* kLibrary = "libicuuc.so." CS_ICU_STRING(U_ICU_VERSION_MAJOR_NUM);
std::atomic<const char*> library{kLibrary};

template <typename F>
bool Resolve(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
  return function != nullptr;
}

IcuApi Load() {
  IcuApi api;
  // Kept open for the life of the process: converters and sets made from it live as long.
  void* handle = dlopen(library.load(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return api;
    // The name after macro expansion is the versioned symbol, e.g. "ucnv_open_72".
#define CS_ICU_RESOLVE(fn) &&Resolve(handle, CS_ICU_STRING(fn), api.fn)
  const bool all = true CS_ICU_FUNCTIONS(CS_ICU_RESOLVE);
#undef CS_ICU_RESOLVE
  return all ? api : IcuApi{};
}

}  // namespace

const IcuApi* TryIcu() {
  static const IcuApi api = Load();
  return api.ucnv_open != nullptr ? &api : nullptr;
}

const IcuApi& Icu() {
  if (const IcuApi* api = TryIcu()) return *api;
  throw AppError(msg::kIcuMissing);
}

const IcuApi& IcuForCodePage(unsigned codePage) {
  if (const IcuApi* api = TryIcu()) return *api;
  const std::string number = std::to_string(codePage);
  throw AppError(msg::kIcuMissingForCodePage, {std::u16string(number.begin(), number.end())});
}

void SetIcuLibraryForTests(const char* name) { library = name; }

}  // namespace util
