// A peer engine's particle system for the scene of tests/fx/FXParticleBenchmark.cpp: a box emitter
// the shape of the engine's (a segment 2 units long on the y axis at the origin) sending N / 2
// particles a second up the y axis at 50 units a second, spread up to 30 degrees, each living 2 s
// (so N alive), as a 4 x 4 camera-facing quad with a 16 x 16 texture, vertex-alpha blended; camera
// at (0, 50, -150) looking at (0, 50, 0), frustum +-0.5333 x +-0.4 at near 1, 800 x 600, black
// clear. A box emitter sends every particle its rate asks for in a frame (the point emitter sends
// at most one a frame, so it keeps only about the frame rate times the life time alive). One
// particle system node keeps at most 16,250 alive (its quads' vertices are indexed by 16 bits):
// larger counts are shared among as many nodes of one emitter shape as it takes. Its timer is
// stopped and stepped by 16 ms a frame, as the engine's clock is in the benchmark: a whole number
// of milliseconds, so that the emitter, which rounds what a frame sends, sends the same number
// every frame. Runs 150 frames (2.4 s of simulation) to settle, then times 60 frames of animate,
// clear, draw and glFinish (swap excluded). Prints the median frame time, the fewest and the most
// particles alive in the timed frames and the share of the frame covered.
// Needs Debian's libirrlicht-dev; built by tests/fx/CMakeLists.txt (irrlicht_particles) only when
// it is there, and run by fx_particle_benchmark, or by hand:
//   xvfb-run -a -s "-screen 0 1024x768x24" build/tests/fx/irrlicht_particles 2000
#include <irrlicht.h>
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace irr;

int main(int argc, char** argv)
{
    const int n = argc > 1 ? atoi(argv[1]) : 2000, frames = 60, W = 800, H = 600;
    IrrlichtDevice* dev = createDevice(video::EDT_OPENGL, core::dimension2d<u32>(W, H), 24, false, false, false);
    if (!dev)
    {
        puts("no device");
        return 1;
    }
    video::IVideoDriver* drv = dev->getVideoDriver();
    scene::ISceneManager* smgr = dev->getSceneManager();
    video::IImage* img = drv->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(16, 16));
    img->fill(video::SColor(255, 255, 220, 160));
    video::ITexture* dot = drv->addTexture("dot", img);
    img->drop();

    const int perNode = 16000;
    const int nodes = std::max(1, (n + perNode - 1) / perNode);
    const int totalRate = n / 2;
    for (int i = 0; i < nodes; ++i)
    {
        scene::IParticleSystemSceneNode* ps = smgr->addParticleSystemSceneNode(false);
        const u32 rate = u32(totalRate / nodes + (i < totalRate % nodes ? 1 : 0));
        scene::IParticleEmitter* em = ps->createBoxEmitter(core::aabbox3df(0, -1, 0, 0, 1, 0),
            core::vector3df(0, 0.05f, 0), rate, rate, video::SColor(255, 255, 255, 255),
            video::SColor(255, 255, 255, 255), 2000, 2000, 30, core::dimension2df(4, 4), core::dimension2df(4, 4));
        ps->setEmitter(em);
        em->drop();
        ps->setMaterialFlag(video::EMF_LIGHTING, false);
        ps->setMaterialFlag(video::EMF_ZWRITE_ENABLE, false);
        ps->setMaterialTexture(0, dot);
        ps->setMaterialType(video::EMT_TRANSPARENT_VERTEX_ALPHA);
    }

    scene::ICameraSceneNode* cam = smgr->addCameraSceneNode(0, core::vector3df(0, 50, -150), core::vector3df(0, 50, 0));
    cam->setNearValue(1.f);
    cam->setFarValue(10000.f);
    cam->setAspectRatio(0.5333f / 0.4f);
    cam->setFOV(2.f * std::atan(0.4f));

    ITimer* timer = dev->getTimer();
    timer->stop();
    double clock = timer->getTime();
    auto step = [&]() {
        clock += 16.0;
        timer->setTime(u32(clock));
    };
    for (int f = 0; f < 150 && dev->run(); ++f)
    {
        step();
        drv->beginScene(true, true, video::SColor(0, 0, 0, 0));
        smgr->drawAll();
        drv->endScene();
    }
    std::vector<double> ms;
    double coverage = 0;
    int fewest = INT_MAX, most = 0;
    while (ms.size() < size_t(frames) && dev->run())
    {
        step();
        auto t0 = std::chrono::steady_clock::now();
        drv->beginScene(true, true, video::SColor(0, 0, 0, 0));
        smgr->drawAll();
        glFinish();
        auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        // Each particle is two triangles of the frame just drawn.
        const int alive = int(drv->getPrimitiveCountDrawn(0) / 2);
        fewest = std::min(fewest, alive);
        most = std::max(most, alive);
        if (ms.size() == 1)
        {
            std::vector<unsigned char> px(size_t(W) * H * 3);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
            size_t d = 0;
            for (size_t i = 0; i < px.size(); i += 3)
                d += (px[i] | px[i + 1] | px[i + 2]) != 0;
            coverage = double(d) / double(size_t(W) * H);
        }
        drv->endScene();
    }
    std::sort(ms.begin(), ms.end());
    printf("irrlicht particles n=%d median_ms=%.4f alive=%d..%d coverage=%.2f%%\n", n,
           ms.empty() ? 0.0 : ms[ms.size() / 2], ms.empty() ? 0 : fewest, most, coverage * 100.0);
    dev->drop();
    return 0;
}
