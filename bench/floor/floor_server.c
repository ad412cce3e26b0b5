/* The no-work floor: an MCP server that answers every request line at once with one fixed result carrying
 * the request's id, and ignores notifications (lines without an id). What a stdio round trip costs when the
 * server does nothing: the benchmark's yardstick for the bridge's road.
 *
 *   floor_server           serves its standard input and output;
 *   floor_server SOCKET    listens on the Unix-domain socket SOCKET and serves one connection at a time, as
 *                          the application does for the bridge (so the bridge's own cost can be measured). */

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static const char head[] = "{\"jsonrpc\":\"2.0\",\"id\":";
static const char result[] =
    ",\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"{\\\"count\\\":0,\\\"events\\\":[]}\"}],"
    "\"isError\":false}}\n";

static int writeAll(int output, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = write(output, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return -1;
        }
        bytes += written;
        size -= (size_t)written;
    }
    return 0;
}

/* The id's JSON value in `line` (a number or a string without escaped quotes): its start and length, or a
 * length of 0 when the line has no top-level-looking "id" key. */
static size_t findID(const char* line, size_t length, const char** id) {
    static const char key[] = "\"id\":";
    const size_t keyLength = sizeof key - 1;
    for (size_t at = 0; at + keyLength <= length; ++at) {
        if (memcmp(line + at, key, keyLength) != 0) {
            continue;
        }
        size_t start = at + keyLength;
        while (start < length && line[start] == ' ') {
            ++start;
        }
        size_t end = start;
        if (end < length && line[end] == '"') {
            const char* close = memchr(line + end + 1, '"', length - end - 1);
            end = close != NULL ? (size_t)(close - line) + 1 : length;
        } else {
            while (end < length && line[end] != ',' && line[end] != '}' && line[end] != ' ') {
                ++end;
            }
        }
        *id = line + start;
        return end - start;
    }
    return 0;
}

/* Answers the lines read from `input` on `output` until `input` ends: 0, or 1 on failure. */
static int serve(int inputDescriptor, int outputDescriptor) {
    size_t capacity = 1 << 16;
    char* input = malloc(capacity);
    size_t filled = 0;
    size_t outputCapacity = 1 << 16;
    char* output = malloc(outputCapacity);
    if (input == NULL || output == NULL) {
        return 1;
    }
    for (;;) {
        if (filled == capacity) {
            capacity *= 2;
            input = realloc(input, capacity);
            if (input == NULL) {
                return 1;
            }
        }
        const ssize_t count = read(inputDescriptor, input + filled, capacity - filled);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            free(input);
            free(output);
            return count == 0 ? 0 : 1;
        }
        filled += (size_t)count;

        /* Answer every complete line read so far in one write. */
        size_t written = 0;
        size_t consumed = 0;
        for (char* newline; (newline = memchr(input + consumed, '\n', filled - consumed)) != NULL;) {
            const char* line = input + consumed;
            const size_t length = (size_t)(newline - line);
            consumed += length + 1;
            const char* id = NULL;
            const size_t idLength = findID(line, length, &id);
            if (idLength == 0) {
                continue;
            }
            const size_t needed = sizeof head - 1 + idLength + sizeof result - 1;
            while (written + needed > outputCapacity) {
                outputCapacity *= 2;
                output = realloc(output, outputCapacity);
                if (output == NULL) {
                    return 1;
                }
            }
            memcpy(output + written, head, sizeof head - 1);
            written += sizeof head - 1;
            memcpy(output + written, id, idLength);
            written += idLength;
            memcpy(output + written, result, sizeof result - 1);
            written += sizeof result - 1;
        }
        if (written > 0 && writeAll(outputDescriptor, output, written) != 0) {
            return 1;
        }
        memmove(input, input + consumed, filled - consumed);
        filled -= consumed;
    }
}

int main(int argc, char** argv) {
    if (argc < 2) {
        return serve(STDIN_FILENO, STDOUT_FILENO);
    }
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (strlen(argv[1]) >= sizeof address.sun_path) {
        return 1;
    }
    strcpy(address.sun_path, argv[1]);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || bind(listener, (const struct sockaddr*)&address, sizeof address) != 0 ||
        listen(listener, 64) != 0) {
        return 1;
    }
    for (;;) {
        const int connection = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return 1;
        }
        serve(connection, connection);
        close(connection);
    }
}
