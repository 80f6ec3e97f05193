/* The people of messages as GMime reads them, GMime being the library notmuch reads mail with:
 * for each file named, one JSON line {"From": [...], "Sender": [...], "To": ..., "Cc": ...,
 * "Bcc": ..., "Date": seconds or null}, each list of {"name": ..., "address": ...} mailboxes and
 * {"group": ..., "members": [...]} groups. A file that is no message gives {"error": ...}. */
#include <fcntl.h>
#include <gmime/gmime.h>
#include <stdio.h>
#include <string.h>

/* A NULL string prints as "", so a missing name and an empty one look alike in the output. The
   bytes are read as unsigned: as signed char, a UTF-8 byte such as 0xC3 would be negative, pass
   the test below 0x20 and be escaped. As it is, bytes from 0x80 up go out unchanged. */
static void PrintString(const char* s) {
  putchar('"');
  for (const unsigned char* p = (const unsigned char*)(s ? s : ""); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      printf("\\%c", *p);
    } else if (*p < 0x20) {
      printf("\\u%04x", *p);
    } else {
      putchar(*p);
    }
  }
  putchar('"');
}

/* A NULL list prints as [], so a header the message lacks still has its key. Groups recurse, so a
   group inside a group keeps its nesting. */
static void PrintList(InternetAddressList* list) {
  putchar('[');
  const int n = list ? internet_address_list_length(list) : 0;
  for (int i = 0; i < n; ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (i > 0) putchar(',');
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      printf("{\"group\":");
      PrintString(internet_address_get_name(a));
      printf(",\"members\":");
      PrintList(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)));
      putchar('}');
    } else {
      printf("{\"name\":");
      PrintString(internet_address_get_name(a));
      printf(",\"address\":");
      PrintString(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
      putchar('}');
    }
  }
  putchar(']');
}

int main(int argc, char** argv) {
  g_mime_init();
  static const struct {
    const char* name;
    GMimeAddressType type;
  } kHeaders[] = {{"From", GMIME_ADDRESS_TYPE_FROM},
                  {"Sender", GMIME_ADDRESS_TYPE_SENDER},
                  {"To", GMIME_ADDRESS_TYPE_TO},
                  {"Cc", GMIME_ADDRESS_TYPE_CC},
                  {"Bcc", GMIME_ADDRESS_TYPE_BCC}};
  int status = 0;
  for (int f = 1; f < argc; ++f) {
    GMimeStream* stream = g_mime_stream_fs_open(argv[f], O_RDONLY, 0, NULL);
    GMimeParser* parser = stream ? g_mime_parser_new_with_stream(stream) : NULL;
    /* Each step yields NULL when the one before it did, so the single test of message covers a
       file that can't be opened as well as one that doesn't parse. */
    GMimeMessage* message = parser ? g_mime_parser_construct_message(parser, NULL) : NULL;
    if (!message) {
      printf("{\"error\":\"not a message\"}\n");
      /* The loop goes on after a failure, so there is one output line for each file named, in
         order; only the exit status remembers the failure. */
      status = 1;
    } else {
      putchar('{');
      for (size_t h = 0; h < sizeof kHeaders / sizeof kHeaders[0]; ++h) {
        printf("%s\"%s\":", h ? "," : "", kHeaders[h].name);
        PrintList(g_mime_message_get_addresses(message, kHeaders[h].type));
      }
      /* The date, like the address lists, belongs to the message, so it is read before the message
         is released and isn't released itself. */
      GDateTime* date = g_mime_message_get_date(message);
      if (date) {
        printf(",\"Date\":%lld}\n", (long long)g_date_time_to_unix(date));
      } else {
        printf(",\"Date\":null}\n");
      }
      g_object_unref(message);
    }
    /* Released outside the branches, because stream and parser may exist even when no message came
       of them. */
    if (parser) g_object_unref(parser);
    if (stream) g_object_unref(stream);
  }
  g_mime_shutdown();
  return status;
}
