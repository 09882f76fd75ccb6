// MD5 digests (RFC 1321), Base64 (RFC 4648, standard alphabet, "=" padding) and the CRC-8
// protected records of the debug hardware's tag files. All functions are reentrant.
#pragma once

#include <cstddef>
#include <cstdint>

void HOST_Md5Digest(std::uint8_t *digest, const void *data, std::uint32_t length);
bool HOST_Md5Verify(const std::uint8_t *expected, const void *data, std::uint32_t length);

std::size_t HOST_Base64EncodedLength(std::size_t n);
// Writes the text and its terminating zero (EncodedLength + 1 bytes); returns its length, 0 for no
// data.
std::size_t HOST_Base64Encode(const void *data, std::size_t n, char *text);
// The number of bytes a Base64 text decodes to; 0 when it is not valid Base64 (white space is
// skipped, "=" only as padding at the end).
std::size_t HOST_Base64DecodedLength(const char *text);
// Decodes a text that HOST_Base64DecodedLength accepted; false only for missing arguments.
bool HOST_Base64Decode(const char *text, std::uint8_t *data);

// CRC-8 record: {data CRC, header CRC, length = data bytes + 3, type, data}.
std::uint8_t HOST_Crc8(const std::uint8_t *data, std::size_t length, std::uint8_t initial = 0xAA);
// With the data already at offset 4: fills length, type and both CRCs; returns the length byte.
std::uint8_t HOST_Crc8Build(std::uint8_t *record, std::uint8_t type, std::size_t dataLength);
// 0 both CRCs match, 2 the header CRC is wrong, 1 only the data CRC is wrong.
int HOST_Crc8Check(const std::uint8_t *record);
// The data CRC over lengthByte - 3 bytes; 0xAA when the length byte is below 4.
std::uint8_t HOST_Crc8Data(std::uint8_t lengthByte, const std::uint8_t *data);
