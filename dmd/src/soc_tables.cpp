// Name tables of the front-end report: the kernel's fe_caps flags without
// their FE_ prefix in alphabetical order (numbers by value), and the delivery
// systems by their fe_delivery_system number.
#include "soc_sat_internal.h"

extern "C" {

const soc_fe_caps_name_s soc_fe_caps_names[31] = {
    {FE_CAN_2G_MODULATION, "CAN_2G_MODULATION"},
    {FE_CAN_8VSB, "CAN_8VSB"},
    {FE_CAN_16VSB, "CAN_16VSB"},
    {FE_CAN_BANDWIDTH_AUTO, "CAN_BANDWIDTH_AUTO"},
    {FE_CAN_FEC_1_2, "CAN_FEC_1_2"},
    {FE_CAN_FEC_2_3, "CAN_FEC_2_3"},
    {FE_CAN_FEC_3_4, "CAN_FEC_3_4"},
    {FE_CAN_FEC_4_5, "CAN_FEC_4_5"},
    {FE_CAN_FEC_5_6, "CAN_FEC_5_6"},
    {FE_CAN_FEC_6_7, "CAN_FEC_6_7"},
    {FE_CAN_FEC_7_8, "CAN_FEC_7_8"},
    {FE_CAN_FEC_8_9, "CAN_FEC_8_9"},
    {FE_CAN_FEC_AUTO, "CAN_FEC_AUTO"},
    {FE_CAN_GUARD_INTERVAL_AUTO, "CAN_GUARD_INTERVAL_AUTO"},
    {FE_CAN_HIERARCHY_AUTO, "CAN_HIERARCHY_AUTO"},
    {FE_CAN_INVERSION_AUTO, "CAN_INVERSION_AUTO"},
    {FE_CAN_MULTISTREAM, "CAN_MULTISTREAM"},
    {FE_CAN_MUTE_TS, "CAN_MUTE_TS"},
    {FE_CAN_QAM_16, "CAN_QAM_16"},
    {FE_CAN_QAM_32, "CAN_QAM_32"},
    {FE_CAN_QAM_64, "CAN_QAM_64"},
    {FE_CAN_QAM_128, "CAN_QAM_128"},
    {FE_CAN_QAM_256, "CAN_QAM_256"},
    {FE_CAN_QAM_AUTO, "CAN_QAM_AUTO"},
    {FE_CAN_QPSK, "CAN_QPSK"},
    {FE_CAN_RECOVER, "CAN_RECOVER"},
    {FE_CAN_TRANSMISSION_MODE_AUTO, "CAN_TRANSMISSION_MODE_AUTO"},
    {FE_CAN_TURBO_FEC, "CAN_TURBO_FEC"},
    {FE_HAS_EXTENDED_CAPS, "HAS_EXTENDED_CAPS"},
    {FE_IS_STUPID, "IS_STUPID"},
    {FE_NEEDS_BENDING, "NEEDS_BENDING"},
};

const char* const soc_delivery_system_names[19] = {
    "UNDEFINED", "DVBC/ANNEX_A", "DVBC/ANNEX_B", "DVBT",   "DSS",   "DVBS",  "DVBS2",
    "DVBH",      "ISDBT",        "ISDBS",        "ISDBC",  "ATSC",  "ATSCMH", "DTMB",
    "CMMB",      "DAB",          "DVBT2",        "TURBO",  "DVBC/ANNEX_C",
};

const soc_stat_name_s stmap[SOC_STAT_COUNT] = {
    {DTV_STAT_SIGNAL_STRENGTH, "DTV_STAT_SIGNAL_STRENGTH"},
    {DTV_STAT_CNR, "DTV_STAT_CNR"},
    {DTV_STAT_PRE_ERROR_BIT_COUNT, "DTV_STAT_PRE_ERROR_BIT_COUNT"},
    {DTV_STAT_PRE_TOTAL_BIT_COUNT, "DTV_STAT_PRE_TOTAL_BIT_COUNT"},
    {DTV_STAT_POST_ERROR_BIT_COUNT, "DTV_STAT_POST_ERROR_BIT_COUNT"},
    {DTV_STAT_POST_TOTAL_BIT_COUNT, "DTV_STAT_POST_TOTAL_BIT_COUNT"},
    {DTV_STAT_ERROR_BLOCK_COUNT, "DTV_STAT_ERROR_BLOCK_COUNT"},
    {DTV_STAT_TOTAL_BLOCK_COUNT, "DTV_STAT_TOTAL_BLOCK_COUNT"},
    {SOC_STAT_BER, "DTV_STAT_BER"},
};

}  // extern "C"
