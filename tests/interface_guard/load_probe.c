/*
 * load_probe: loads a filter the way a bare host process does, with nothing of the host's loaded
 * beforehand unless asked, and reports what the dynamic loader did.
 *
 *   load_probe [--preload LIBRARY]... FILTER
 *
 * Each --preload library is loaded first, with RTLD_GLOBAL, as a host loads its own libraries.
 * Then FILTER is loaded with RTLD_NOW | RTLD_LOCAL. On success it prints
 *
 *   date=<VwGetInfo item 8>
 *   time=<VwGetInfo item 9>
 *   loaded=<path>          one line for each libtq_* object in the process, as the loader found it
 *
 * and exits 0; when a load fails it prints the loader's message on stderr and exits 1. It does not
 * link the host library, so the filter's needed libraries are found by the loader alone.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int32_t (*GetInfoFn)(void*, uint32_t);

static int PrintOurs(struct dl_phdr_info* info, size_t size, void* unused) {
  (void)size;
  (void)unused;
  const char* name = info->dlpi_name;
  const char* base = strrchr(name, '/');
  base = base ? base + 1 : name;
  if (strncmp(base, "libtq_", 6) == 0) printf("loaded=%s\n", name);
  return 0;
}

int main(int argc, char** argv) {
  int i = 1;
  for (; i + 1 < argc && strcmp(argv[i], "--preload") == 0; i += 2) {
    if (dlopen(argv[i + 1], RTLD_NOW | RTLD_GLOBAL) == NULL) {
      fprintf(stderr, "load_probe: %s\n", dlerror());
      return 1;
    }
  }
  if (i + 1 != argc) {
    fprintf(stderr, "usage: load_probe [--preload LIBRARY]... FILTER\n");
    return 2;
  }
  void* filter = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
  if (filter == NULL) {
    fprintf(stderr, "load_probe: %s\n", dlerror());
    return 1;
  }
  GetInfoFn getInfo;
  void* symbol = dlsym(filter, "VwGetInfo");
  if (symbol == NULL) {
    fprintf(stderr, "load_probe: %s: no VwGetInfo\n", argv[i]);
    return 1;
  }
  memcpy(&getInfo, &symbol, sizeof getInfo);
  char date[12] = {0};
  char time[9] = {0};
  if (getInfo(date, 8) != 1 || getInfo(time, 9) != 1) {
    fprintf(stderr, "load_probe: items 8 and 9 not answered\n");
    return 1;
  }
  printf("date=%.11s\ntime=%.8s\n", date, time);
  dl_iterate_phdr(PrintOurs, NULL);
  return 0;
}
