// A peer engine drawing the scene of tests/render/MeshDrawBenchmark.cpp, for side-by-side frame
// times: N cubes (side 2) on a square grid, spacing 4, a 64x64 stone texture with each cube's own
// 16x16 lightmap (two texture units, one pass), camera orbiting at radius max(10, sqrt(N)*3) and
// height 0.4*radius, frustum +-0.5333 x +-0.4 at near 1, far 10000, 800x600, black clear. Times
// clear+draw+glFinish (swap excluded). Prints the median frame time and the share of the frame
// covered, which must match the engine's for the comparison to hold, and, given a file name,
// writes its first timed frame there (RGB rows from the bottom) for the benchmark to compare.
// Its coordinates are left-handed: the scene (cubes and camera) is mirrored in z, so that its
// picture is the engine's, not the engine's mirrored left to right.
// Needs Debian's libirrlicht-dev; built by tests/world/CMakeLists.txt (irrlicht_grid) only when
// it is there, and run by the world's mesh-object benchmark (world_mesh_benchmark), or by hand:
//   xvfb-run -a -s "-screen 0 1024x768x24" build/tests/world/irrlicht_grid 1000 [frame.rgb]
#include <irrlicht.h>
#include <GL/gl.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
using namespace irr;
// The first frame's pixels as the whole file, refusing without waiting on it what is no regular
// file in its place (a FIFO no one reads would hold the open for ever): a device or a FIFO seen
// there is never opened, and what the open finds is looked at again.
static bool WritePicture(const char* path, const std::vector<unsigned char>& px) {
    struct stat info;
    const bool odd = stat(path, &info) == 0 && !S_ISREG(info.st_mode);
    const int file = odd ? -1 : open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (odd || file < 0 || fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool fifo = (!odd && file < 0 && errno == ENXIO) || ((odd || file >= 0) && S_ISFIFO(info.st_mode));
        fprintf(stderr, "irrlicht grid: %s is not written: %s\n", path,
                fifo ? "it is a FIFO" : odd || file >= 0 ? "it is no regular file" : strerror(errno));
        if (file >= 0) close(file);
        return false;
    }
    size_t done = 0;
    while (done < px.size()) {
        const ssize_t wrote = write(file, px.data() + done, px.size() - done);
        if (wrote <= 0) { fprintf(stderr, "irrlicht grid: %s is not written: %s\n", path, strerror(errno)); close(file); return false; }
        done += size_t(wrote);
    }
    return close(file) == 0;
}
int main(int argc, char** argv) {
    const int n = argc > 1 ? atoi(argv[1]) : 1000;
    const char* pictureFile = argc > 2 ? argv[2] : nullptr;
    const int warm = 5, frames = 60, W = 800, H = 600;
    IrrlichtDevice* dev = createDevice(video::EDT_OPENGL, core::dimension2d<u32>(W, H), 24, false, false, false);
    if (!dev) { puts("no device"); return 1; }
    video::IVideoDriver* drv = dev->getVideoDriver();
    scene::ISceneManager* smgr = dev->getSceneManager();
    auto solid = [&](const char* name, int size, video::SColor c) {
        video::IImage* img = drv->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(size, size));
        img->fill(c);
        video::ITexture* t = drv->addTexture(name, img);
        img->drop();
        return t;
    };
    video::ITexture* stone = solid("stone", 64, video::SColor(255, 200, 160, 120));
    const int side = int(std::ceil(std::sqrt(float(n))));
    for (int i = 0; i < n; ++i) {
        char name[32]; snprintf(name, sizeof name, "lm%d", i);
        scene::IMeshSceneNode* c = smgr->addCubeSceneNode(2.f, 0, -1,
            core::vector3df((float(i % side) - float(side - 1) / 2.f) * 4.f, 0, -(float(i / side) - float(side - 1) / 2.f) * 4.f));
        c->setMaterialType(video::EMT_LIGHTMAP);
        c->setMaterialTexture(0, stone);
        c->setMaterialTexture(1, solid(name, 16, video::SColor(255, 230, 230, 230)));
        c->setMaterialFlag(video::EMF_LIGHTING, false);
    }
    scene::ICameraSceneNode* cam = smgr->addCameraSceneNode(0, core::vector3df(0, 0, 0), core::vector3df(0, 0, 0));
    cam->setNearValue(1.f); cam->setFarValue(10000.f);
    cam->setAspectRatio(0.5333f / 0.4f); cam->setFOV(2.f * std::atan(0.4f));
    const float radius = std::max(10.f, std::sqrt(float(n)) * 4.f * 0.75f);
    std::vector<double> ms; double coverage = 0;
    for (int f = 0; f < warm + frames && dev->run(); ++f) {
        const float a = f * 0.02f;
        cam->setPosition(core::vector3df(radius * std::cos(a), radius * 0.4f, -radius * std::sin(a)));
        auto t0 = std::chrono::steady_clock::now();
        drv->beginScene(true, true, video::SColor(0, 0, 0, 0));
        smgr->drawAll();
        glFinish();
        auto t1 = std::chrono::steady_clock::now();
        if (f == warm) {
            std::vector<unsigned char> px(size_t(W) * H * 3);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
            size_t d = 0; for (size_t i = 0; i < px.size(); i += 3) d += (px[i] | px[i + 1] | px[i + 2]) != 0;
            coverage = double(d) / double(size_t(W) * H);
            if (pictureFile && !WritePicture(pictureFile, px)) { dev->drop(); return 1; }
        }
        drv->endScene();
        if (f >= warm) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    printf("irrlicht grid cubes=%d median_ms=%.3f coverage=%.1f%%\n", n, ms[ms.size() / 2], coverage * 100);
    dev->drop();
    return 0;
}
