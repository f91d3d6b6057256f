/* The floor of `velorganiser-tool archive-list ARCHIVE`: the least a program
 * must do to print the same lines. One listing of the folder, the names kept
 * in one buffer where they were read; the lock files' names sorted and each
 * archived file's lock found by binary search; the FAT-safe names decoded to
 * their IDs (ISO-8859-1 to UTF-8); one sort with strverscmp; one line each:
 * the ID with backslash, tab and line feed escaped, a tab, "locked" or
 * nothing. Its lines equal the tool's where strverscmp orders the IDs as the
 * lists do (bench_fresh_fills compares them).
 *
 * Built with VEL_FLOOR_WITH_STORE (bench_archive_list_store_floor), the
 * sorted rows go into a plain GtkListStore of two text columns, the ID and
 * the icon name, in one pass, and the lines are read back through a
 * GtkTreeModelFilter over it that shows every row: the same work plus the
 * least the list code's design adds, with neither a sort of the store nor
 * row handles. */
#define _GNU_SOURCE
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef VEL_FLOOR_WITH_STORE
#include <gtk/gtk.h>
#endif

static char* buffer;
static size_t used, capacity;

static size_t keep(const char* text, size_t length) {
  if (used + length + 1 > capacity) {
    capacity = (used + length + 1) * 2;
    buffer = realloc(buffer, capacity);
    if (buffer == NULL) exit(1);
  }
  memcpy(buffer + used, text, length);
  buffer[used + length] = '\0';
  used += length + 1;
  return used - length - 1;
}

struct offsets {
  size_t* at;
  size_t count, capacity;
};

static void push(struct offsets* o, size_t at) {
  if (o->count == o->capacity) {
    o->capacity = o->capacity != 0 ? o->capacity * 2 : 1024;
    o->at = realloc(o->at, o->capacity * sizeof *o->at);
    if (o->at == NULL) exit(1);
  }
  o->at[o->count++] = at;
}

static int compare_bytes(const void* a, const void* b) {
  return strcmp(buffer + *(const size_t*)a, buffer + *(const size_t*)b);
}

static int compare_versions(const void* a, const void* b) {
  return strverscmp(*(char* const*)a, *(char* const*)b);
}

static int ends_with(const char* name, size_t length, const char* end, size_t end_length) {
  return length > end_length && memcmp(name + length - end_length, end, end_length) == 0;
}

static void print_line(const char* id, int locked) {
  for (const char* p = id; *p != '\0'; ++p) {
    if (*p == '\\') {
      fputs("\\\\", stdout);
    } else if (*p == '\n') {
      fputs("\\n", stdout);
    } else if (*p == '\t') {
      fputs("\\t", stdout);
    } else {
      putchar_unlocked(*p);
    }
  }
  fputs(locked ? "\tlocked\n" : "\t\n", stdout);
}

#ifdef VEL_FLOOR_WITH_STORE
static gboolean show_every_row(GtkTreeModel* model, GtkTreeIter* iter, gpointer data) {
  (void)model;
  (void)iter;
  (void)data;
  return TRUE;
}

static void print_through_store(char** rows, size_t count) {
  GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
  for (size_t i = 0; i < count; ++i) {
    const char* id = rows[i];
    gtk_list_store_insert_with_values(store, NULL, -1, 0, id, 1,
                                      id[strlen(id) + 1] ? "changes-prevent-symbolic" : NULL, -1);
  }
  GtkTreeModel* filter = gtk_tree_model_filter_new(GTK_TREE_MODEL(store), NULL);
  gtk_tree_model_filter_set_visible_func(GTK_TREE_MODEL_FILTER(filter), show_every_row, NULL, NULL);
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(filter, &iter); more;
       more = gtk_tree_model_iter_next(filter, &iter)) {
    gchar* id = NULL;
    gchar* icon = NULL;
    gtk_tree_model_get(filter, &iter, 0, &id, 1, &icon, -1);
    print_line(id, icon != NULL);
    g_free(id);
    g_free(icon);
  }
}
#endif

static int hex(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  DIR* dir = opendir(argv[1]);
  if (dir == NULL) return 1;
  struct offsets objects = {0}, locks = {0};
  struct dirent* e;
  while ((e = readdir(dir)) != NULL) {
    size_t length = strlen(e->d_name);
    if (ends_with(e->d_name, length, ".velmoranth", 11)) {
      push(&objects, keep(e->d_name, length - 11));
    } else if (ends_with(e->d_name, length, ".lock", 5)) {
      push(&locks, keep(e->d_name, length - 5));
    }
  }
  closedir(dir);
  qsort(locks.at, locks.count, sizeof *locks.at, compare_bytes);
  /* Each row: the decoded ID, then a byte that says whether it is locked. */
  char** rows = malloc((objects.count + 1) * sizeof *rows);
  char* ids = malloc(used * 2 + objects.count * 2 + 1);
  if (rows == NULL || ids == NULL) return 1;
  char* out = ids;
  size_t count = 0;
  for (size_t i = 0; i < objects.count; ++i) {
    const char* name = buffer + objects.at[i];
    const int locked =
        bsearch(&objects.at[i], locks.at, locks.count, sizeof *locks.at, compare_bytes) != NULL;
    char* id = out;
    int valid = 1;
    for (const char* p = name; *p != '\0'; ++p) {
      unsigned char c = (unsigned char)*p;
      if (c == '`') {
        int high = hex(p[1]), low = p[1] != '\0' ? hex(p[2]) : -1;
        if (high < 0 || low < 0) {
          valid = 0;
          break;
        }
        c = (unsigned char)(high << 4 | low);
        p += 2;
      }
      if (c < 0x80) {
        *out++ = (char)c;
      } else {
        *out++ = (char)(0xC0 | c >> 6);
        *out++ = (char)(0x80 | (c & 0x3F));
      }
    }
    if (!valid) {
      out = id;
      continue;
    }
    *out++ = '\0';
    *out++ = (char)locked;
    rows[count++] = id;
  }
  qsort(rows, count, sizeof *rows, compare_versions);
  static char line_buffer[1 << 16];
  setvbuf(stdout, line_buffer, _IOFBF, sizeof line_buffer);
#ifdef VEL_FLOOR_WITH_STORE
  print_through_store(rows, count);
#else
  for (size_t i = 0; i < count; ++i) print_line(rows[i], rows[i][strlen(rows[i]) + 1]);
#endif
  return 0;
}
