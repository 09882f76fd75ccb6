// The C++ program of the loader corpus: namespaces, classes with virtual functions and bases,
// templates, overloads and a scoped enumeration. Built without the C++ runtime.
extern "C" void __cxa_pure_virtual() {}
void operator delete(void *) noexcept {}
void operator delete(void *, unsigned) noexcept {}

namespace geo {
struct Shape {
    virtual ~Shape() {}
    virtual int area() const = 0;
    int id = 0;
};

struct Rect : Shape {
    int w, h;
    Rect(int a, int b) : w(a), h(b) {}
    int area() const override { return w * h; }
    static int instances;
};
int Rect::instances = 0;

template <typename T, int N> struct Buffer {
    T items[N];
    int count = 0;
    void push(T v) {
        if (count < N)
            items[count++] = v;
    }
    T sum() const {
        T s{};
        for (int i = 0; i < count; i++)
            s += items[i];
        return s;
    }
};

enum class Color : unsigned char { Red = 1, Green = 2, Blue = 200 };
} // namespace geo

geo::Buffer<int, 8> g_ints;
geo::Buffer<double, 4> g_doubles;
geo::Color g_color = geo::Color::Blue;

static int twice(int v) {
    return 2 * v;
}
int twice(double v) {
    return (int)(2 * v);
}

extern "C" int main() {
    geo::Rect r(3, 4);
    geo::Shape *s = &r;
    g_ints.push(s->area());
    g_doubles.push(1.5);
    return g_ints.sum() + twice(5) + twice(2.5) + (int)g_color + geo::Rect::instances;
}
