// Second lightmaps: day and night paths, the load path of an entry, loading through the resource
// manager's built-in mode into a property block, and entries whose renderer or texture is gone.
#include "platform/assets/asset_bundle_format.h"
#include "platform/assets/renderer.h"
#include "render/scene/lightmap_manager.h"
#include "tests/support/resource_manager_fixture.h"

using namespace platform;
using Core::Graphics::Lightmap::LightmapInfo;
using Core::Graphics::Lightmap::LightmapManager;

namespace {

// Checks how a second lightmap is chosen by its path and how it travels from a LoadLightmap call
// to a renderer's property block. SetUp mounts a bundle built in memory with a day texture and its
// "_t" night partner, so loads run against real assets. A load is only requested by the call and
// is answered in Pump, which lets a test destroy a renderer in between. TearDown resets the engine
// before the base fixture is taken down.
class LightmapTest : public manager_test::ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    Engine::Reset();
    AssetBundleWriter w;
    // One buffer of 4 by 4 pixels at 4 bytes each serves both textures; the tests tell them apart
    // by pointer and not by content.
    const std::vector<std::uint8_t> px(4 * 4 * 4, 7);
    w.AddTexture("Lightmap/a", 4, 4, kTextureFormatRGBA32, px);
    w.AddTexture("Lightmap/a_t", 4, 4, kTextureFormatRGBA32, px);
    ASSERT_TRUE(Resources::Mount(std::make_unique<MemoryReadStream>(
        std::make_shared<const std::vector<std::uint8_t>>(w.Build()))));
    // Done after the mount, with false choosing the built-in mode that reads from the mounted
    // resources.
    Core::ResourceManager::Initialize(false);
  }
  void TearDown() override {
    Engine::Reset();
    ManagerTest::TearDown();
  }
};

// The suffix is added or removed only when needed: a path that already ends in "_t" does not get a
// second one, and a path without it is left alone when the day version is asked for.
TEST_F(LightmapTest, DayNightAndLoadPaths) {
  struct Case {
    const char* path;
    bool unlock;
    const char* want;
  } cases[] = {{"Lightmap/a", true, "Lightmap/a_t"},  {"Lightmap/a_t", false, "Lightmap/a"},
               {"Lightmap/a_t", true, "Lightmap/a_t"}, {"Lightmap/a", false, "Lightmap/a"},
               {"", true, "_t"},                       {"_t", false, ""}};
  for (const auto& c : cases) EXPECT_EQ(LightmapManager::GetLightmapPath(c.path, c.unlock), c.want) << c.path;
  struct Load {
    const char* texturePath;
    const char* want;
  } loads[] = {{"Assets/Resources/Lightmap/a.exr", "Lightmap/a"},
               {"Assets/Resources/Lightmap/a", "Lightmap/a"},  // no extension: nothing removed
               {"Assets/Resources/Maps.v2/a", "Maps.v2/a"},    // a dot in a folder is no extension
               {"Assets/Resources/Lightmap/a.b.exr", "Lightmap/a.b"},
               {"", ""}};
  for (const auto& l : loads) EXPECT_EQ(LightmapManager::ResourcePath(l.texturePath), l.want) << l.texturePath;
}

TEST_F(LightmapTest, LoadSetsThePropertyBlockOnlyWhenBothAreThere) {
  SceneObject* go = SceneObject::Create("scene");
  auto* mgr = go->AddComponent<LightmapManager>();
  EXPECT_EQ(mgr->textureID, Shader::PropertyToID("_Lightmap2"));
  auto* day = SceneObject::Create("day")->AddComponent<MeshRenderer>();
  auto* night = SceneObject::Create("night")->AddComponent<MeshRenderer>();
  auto* missing = SceneObject::Create("missing")->AddComponent<MeshRenderer>();
  auto* gone = SceneObject::Create("gone")->AddComponent<MeshRenderer>();
  mgr->lightmapInfo = {{Handle<Renderer>(day), 0, "Assets/Resources/Lightmap/a.exr"},
                       {Handle<Renderer>(night), 0, "Assets/Resources/Lightmap/a.exr"},
                       {Handle<Renderer>(missing), 0, "Assets/Resources/Lightmap/none.exr"},
                       {Handle<Renderer>(gone), 0, "Assets/Resources/Lightmap/a.exr"},
                       {nullptr, 0, "Assets/Resources/Lightmap/a.exr"}};
  EXPECT_EQ(mgr->FindLightmapInfo(night), &mgr->lightmapInfo[1]);
  // A null renderer matches the entry whose handle is empty, so the lookup returns that entry and
  // not null.
  EXPECT_EQ(mgr->FindLightmapInfo(nullptr), &mgr->lightmapInfo[4]);
  mgr->LoadLightmap(day, false);
  mgr->LoadLightmap(night, true);
  // No such texture is in the bundle, so this load is answered without one and the renderer must
  // not get a block.
  mgr->LoadLightmap(missing, false);
  mgr->LoadLightmap(mgr->lightmapInfo[4], false);
  mgr->LoadLightmap(gone, false);
  Engine::DestroyImmediate(&gone->gameObject());  // before the load answers
  // Answers the waiting loads. The destroyed renderer's entry is still in the list, and its answer
  // has to be dropped because the handle is dead.
  Pump();
  const auto dayTex = day->propertyBlock().GetTexture("_Lightmap2");
  const auto nightTex = night->propertyBlock().GetTexture("_Lightmap2");
  ASSERT_TRUE(dayTex);
  ASSERT_TRUE(nightTex);
  EXPECT_NE(dayTex, nightTex);  // a and a_t
  EXPECT_EQ(day->propertyBlockSets(), 1);
  EXPECT_EQ(missing->propertyBlockSets(), 0);
  // All at once, in list order: each live entry with a texture gets a new block.
  mgr->LoadLightmap(true);
  Pump();
  EXPECT_EQ(day->propertyBlockSets(), 2);
  EXPECT_EQ(day->propertyBlock().GetTexture("_Lightmap2"), nightTex);
  EXPECT_EQ(missing->propertyBlockSets(), 0);
}

TEST_F(LightmapTest, SaveAndLoadInTheEditorOnly) {
  // Outside the editor Save keeps nothing and Load gives an empty optional, not an empty list.
  App::SetIsEditor(false);
  LightmapManager::Save({{nullptr, 1, "x"}});
  EXPECT_FALSE(LightmapManager::Load().has_value());
  App::SetIsEditor(true);
  LightmapManager::Save({{nullptr, 2, "y"}});
  auto got = LightmapManager::Load();
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].texturePath, "y");
  // The editor flag belongs to the application and outlives this test, so it is put back.
  App::SetIsEditor(false);
}

}  // namespace
