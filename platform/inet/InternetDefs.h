#pragma once
#include <cstdint>

// Numbers of the internet session layer: the values callers pass and the status codes and
// error numbers it reports. They keep the values the programs' protocols and texts were
// written against.

// Access types and flags.
constexpr uint32_t PRE_CONFIG_INTERNET_ACCESS = 0;
constexpr uint32_t INTERNET_FLAG_TRANSFER_ASCII = 0x00000001;
constexpr uint32_t INTERNET_FLAG_TRANSFER_BINARY = 0x00000002;
constexpr uint32_t INTERNET_FLAG_RELOAD = 0x80000000;
constexpr uint32_t FTP_TRANSFER_TYPE_BINARY = 0x00000002;
constexpr uint32_t GENERIC_READ = 0x80000000;
constexpr uint16_t INTERNET_INVALID_PORT_NUMBER = 0;
constexpr uint16_t INTERNET_DEFAULT_FTP_PORT = 21;

// Status codes raised through CInternetSession::OnStatusCallback.
constexpr uint32_t INTERNET_STATUS_RESOLVING_NAME = 10;
constexpr uint32_t INTERNET_STATUS_NAME_RESOLVED = 11;
constexpr uint32_t INTERNET_STATUS_CONNECTING_TO_SERVER = 20;
constexpr uint32_t INTERNET_STATUS_CONNECTED_TO_SERVER = 21;
constexpr uint32_t INTERNET_STATUS_SENDING_REQUEST = 30;
constexpr uint32_t INTERNET_STATUS_REQUEST_SENT = 31;
constexpr uint32_t INTERNET_STATUS_RECEIVING_RESPONSE = 40;
constexpr uint32_t INTERNET_STATUS_RESPONSE_RECEIVED = 41;
constexpr uint32_t INTERNET_STATUS_CLOSING_CONNECTION = 50;
constexpr uint32_t INTERNET_STATUS_CONNECTION_CLOSED = 51;
constexpr uint32_t INTERNET_STATUS_HANDLE_CREATED = 60;
constexpr uint32_t INTERNET_STATUS_HANDLE_CLOSING = 70;
constexpr uint32_t INTERNET_STATUS_REQUEST_COMPLETE = 100;
constexpr uint32_t INTERNET_STATUS_REDIRECT = 110;

// Error numbers carried by CInternetException.
constexpr uint32_t ERROR_INTERNET_TIMEOUT = 12002;
constexpr uint32_t ERROR_INTERNET_EXTENDED_ERROR = 12003;
constexpr uint32_t ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr uint32_t ERROR_INTERNET_INVALID_URL = 12005;
constexpr uint32_t ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr uint32_t ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr uint32_t ERROR_INTERNET_LOGIN_FAILURE = 12015;
constexpr uint32_t ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr uint32_t ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr uint32_t ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr uint32_t ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
constexpr uint32_t ERROR_INTERNET_INVALID_CA = 12045;
constexpr uint32_t ERROR_FTP_TRANSFER_IN_PROGRESS = 12110;
constexpr uint32_t ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr uint32_t ERROR_HTTP_REDIRECT_FAILED = 12156;
