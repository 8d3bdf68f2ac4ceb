// The decoder stand-in answers what its script says and journals every call.
// Each case names its own script, which starts the stand-in afresh.
#include <dec_ca_wvcas.h>
#include <stdlib.h>

#include <gtest/gtest.h>
#include <stbtest/process.h>

#include <cstring>

namespace {

class WvcasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("STB_WVCAS_SCRIPT", dir.file("script").c_str(), 1);
    setenv("STB_WVCAS_JOURNAL", dir.file("journal").c_str(), 1);
    setenv("STB_WVCAS_DATA", dir.file("data").c_str(), 1);
    memset(&player, 0, sizeof(player));
    memset(&init, 0, sizeof(init));
    strcpy(player.path, "/data/a.ts");
  }
  stb::testing::TempDir dir;
  wvcas_player player;
  cas_init_data init;
};

TEST_F(WvcasTest, ScriptedResultsAndJournal) {
  ASSERT_TRUE(stb::testing::writeFile(dir.file("script"),
                                      "# busy once, then accepted with 7\nsetup 3\n"
                                      "write 2 -4\nwrite * 7\n"));
  uint8_t pd[2] = {0x0A, 0x08};
  init.ca_system_id = 0x4AD4;
  init.video_ecm_pid = 52;
  init.audio_ecm_pid = 0x1FFF;
  init.audio_pid = 812;
  init.video_pid = 811;
  init.private_data = pd;
  init.private_data_len = 2;
  EXPECT_EQ(decrypt_setup_for_wvcas(&player, &init), 3);
  EXPECT_EQ(decoder_init_for_wvcas(&player, &init, 2, 3), 0);
  unsigned char a[3] = {'a', 'b', 'c'}, b[2] = {'d', 'e'};
  EXPECT_EQ(decoder_write_data_for_wvcas(&player, &init, a, 3), 7);
  EXPECT_EQ(decoder_write_data_for_wvcas(&player, &init, b, 2), -4);
  EXPECT_EQ(decoder_write_data_for_wvcas(&player, &init, b, 2), 7);
  decoder_release_for_wvcas(&player);
  // After the release the decoder takes no data.
  EXPECT_EQ(decoder_write_data_for_wvcas(&player, &init, a, 1), -1);
  EXPECT_EQ(stb::testing::readFile(dir.file("journal")),
            "setup player=0 ca_system_id=0x4ad4 player_index=0 video_ecm_pid=0x34 "
            "audio_ecm_pid=0x1fff audio_pid=0x32c video_pid=0x32b separate_ecm=0 "
            "private_data_len=2 private_data=0a08 path=/data/a.ts result=3\n"
            "init player=0 vformat=2 aformat=3 result=0\n"
            "write player=0 call=1 length=3 result=7\n"
            "write player=0 call=2 length=2 result=-4\n"
            "write player=0 call=3 length=2 result=7\n"
            "release player=0\n"
            "write player=0 call=4 length=1 result=-1\n");
  EXPECT_EQ(stb::testing::readFile(dir.file("data")), "abcdedea");
}

TEST_F(WvcasTest, FailedInitTakesNoData) {
  ASSERT_TRUE(stb::testing::writeFile(dir.file("script"), "init -9\n"));
  EXPECT_EQ(decrypt_setup_for_wvcas(&player, &init), 0);
  EXPECT_EQ(decoder_init_for_wvcas(&player, &init, 1, 1), -9);
  unsigned char a[1] = {'x'};
  EXPECT_EQ(decoder_write_data_for_wvcas(&player, &init, a, 1), -1);
  EXPECT_EQ(decoder_write_data_for_wvcas(nullptr, &init, a, 1), -1);
}

}  // namespace
