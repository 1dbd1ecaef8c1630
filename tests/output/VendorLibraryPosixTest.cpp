// The POSIX side of the vendor-library loader: only an absolute path named by the environment is
// loaded, so without it there is no link.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "driver/FmDriver.h"
#include "formats/vst2/ZELK.h"
#include "output/Gmcc86.h"
#include "output/VendorLibrary.h"
#include "tests/host/TestHost.h"
#include "tests/output/FakeC86Client.h"
#include "tests/output/PluginDriving.h"
#include "tests/support/ChildProcess.h"

namespace {

TEST(Gmcc86, WithoutTheLibraryThereIsNoLink) {
  inChildProcess([] {
    unsetenv(VendorLibrary::kPathVariable);
    Gmcc86 link;
    EXPECT_EQ(link.attach(), GmcInterface::kNotAvailable);
    EXPECT_EQ(link.isBound(), 0);
    GmcInterface::InfoRecord info{};
    int32_t clock = 0;
    uint8_t status = 0;
    EXPECT_EQ(link.readModuleInfo(&info), GmcInterface::kNotAvailable);
    EXPECT_EQ(link.setClock(3580000), GmcInterface::kNotAvailable);
    EXPECT_EQ(link.getClock(&clock), GmcInterface::kNotAvailable);
    EXPECT_EQ(link.resetChip(), GmcInterface::kNotAvailable);
    EXPECT_EQ(link.readStatus(0, &status), GmcInterface::kNotAvailable);
    link.write(0x30, 1, 0);  // nothing to write to
    link.endBlock();
    EXPECT_EQ(Gmcc86::openOpm(), nullptr);

    // A relative path is not loaded: the loader never searches the current directory.
    setenv(VendorLibrary::kPathVariable, "libfake_c86ctl.so", 1);
    EXPECT_EQ(Gmcc86::openOpm(), nullptr);
    setenv(VendorLibrary::kPathVariable, "/no/such/folder/c86ctl.so", 1);
    EXPECT_EQ(Gmcc86::openOpm(), nullptr);

    // A library without the CreateInstance export: the C library itself.
    Dl_info where{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::strlen), &where), 0);
    setenv(VendorLibrary::kPathVariable, where.dli_fname, 1);
    Gmcc86 other;
    EXPECT_EQ(other.attach(), GmcInterface::kNotAvailable);
  });
}

TEST(RealChip, WithoutTheLibraryTheInstanceHasNoLink) {
  inChildProcess([] {
    FakeC86 fake;
    unsetenv(VendorLibrary::kPathVariable);  // the stand-in exists, but nothing points the link at it
    TestHost host(TestHost::builtPlugin());
    ASSERT_TRUE(host.hasEffect());
    host.start();
    EXPECT_GT(playNote(host, 60), 0.01f) << "the emulation sounds";
    host.close();
    EXPECT_TRUE(fake.calls().empty());

    ZELK z(silentHost);
    z.open();
    EXPECT_EQ(z.instrument().driver().realChip(), nullptr);
  });
}

}  // namespace
