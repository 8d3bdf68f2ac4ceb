#include <gtest/gtest.h>
#include <key_provision.h>
#include <provision/provision_testing.h>

namespace pv = stb::provision;

TEST(ProvisionTest, StoreQueryDeleteAndFaults) {
  pv::reset();
  const uint8_t pkg[] = {0x21, 0, 0, 0, 9, 9, 9};
  uint32_t loc = 0, len = 0;
  EXPECT_EQ(key_provision_query(0, 0, 0x21, &loc, &len), static_cast<int>(0xFFFF0008u));
  EXPECT_EQ(key_provision_store(0, 0, pkg, sizeof pkg), 0);
  EXPECT_EQ(key_provision_query(0, 0, 0x21, &loc, &len), 0);
  EXPECT_EQ(loc, 0x80000000u);
  EXPECT_EQ(len, sizeof pkg);
  pv::setLocation(0x21, 0x80000100u);
  EXPECT_EQ(key_provision_query(0, 0, 0x21, &loc, &len), 0);
  EXPECT_EQ(loc, 0x80000100u);
  pv::failNext("delete", 0x21, -7);
  EXPECT_EQ(key_provision_delete(0x21, 0), -7);
  EXPECT_EQ(key_provision_delete(0x21, 0), 0);
  EXPECT_EQ(key_provision_delete(0x21, 0), static_cast<int>(0xFFFF0008u));
  EXPECT_EQ(key_provision_store(0, 0, nullptr, 4), static_cast<int>(0xFFFF0006u));
  EXPECT_EQ(pv::calls().size(), 8u);
}
