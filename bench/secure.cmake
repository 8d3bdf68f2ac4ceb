# liborvaneca crypto paths (PVR_RunCrypto, OTT_Decrypt) on 348 x 188-byte
# buffers, normal and secure memory, against a simulated trusted application
# that copies, beside two memcpy of the same size.
add_executable(secure_bench ${CMAKE_CURRENT_LIST_DIR}/secure_bench.cpp)
target_link_libraries(secure_bench PRIVATE orvaneca teec_testing log_testing benchmark::benchmark)
