/*
 * Passes both payload loads on to AssemblyLoader, moving the caller's completion callback along,
 * and adds no logic itself.
 */
#include "launcher/handover/assembly_loader.h"
#include "launcher/utils/launcher_utils.h"

void LauncherUtils::LoadAOTAssemblyDll(Core::CallBack<> completed) {
  AssemblyLoader::LoadAOTAssemblyDll(std::move(completed));
}

void LauncherUtils::LoadGameAssemblyDll(Core::CallBack<platform::HotType> completed) {
  AssemblyLoader::LoadGameAssemblyDll(std::move(completed));
}
