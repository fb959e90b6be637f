// A peer engine's particle system for the scene of tests/fx/FXParticleBenchmark.cpp: a point
// emitter at the origin sending N / 2 particles a second up the y axis at 50 units a second,
// spread up to 30 degrees, each living 2 s (so about N alive) as a 4 x 4 camera-facing quad with
// a 16 x 16 texture, vertex-alpha blended; camera at (0, 50, -150) looking at (0, 50, 0), frustum
// +-0.5333 x +-0.4 at near 1, 800 x 600, black clear. Runs 2.5 s to settle (raising the rate
// until about N are alive: its emitter drops fractions of a particle), then times 60 frames
// of animate, clear, draw and glFinish (swap excluded). Prints the median frame time, the
// particles alive and the share of the frame covered.
// Needs Debian's libirrlicht-dev; built by tests/fx/CMakeLists.txt (irrlicht_particles) only when
// it is there, and run by fx_particle_benchmark, or by hand:
//   xvfb-run -a -s "-screen 0 1024x768x24" build/tests/fx/irrlicht_particles 2000
#include <irrlicht.h>
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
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

    scene::IParticleSystemSceneNode* ps = smgr->addParticleSystemSceneNode(false);
    const u32 rate = u32(n / 2);
    scene::IParticleEmitter* em = ps->createPointEmitter(core::vector3df(0, 0.05f, 0), rate, rate,
        video::SColor(255, 255, 255, 255), video::SColor(255, 255, 255, 255), 2000, 2000, 30,
        core::dimension2df(4, 4), core::dimension2df(4, 4));
    ps->setEmitter(em);
    ps->setMaterialFlag(video::EMF_LIGHTING, false);
    ps->setMaterialFlag(video::EMF_ZWRITE_ENABLE, false);
    ps->setMaterialTexture(0, dot);
    ps->setMaterialType(video::EMT_TRANSPARENT_VERTEX_ALPHA);

    scene::ICameraSceneNode* cam = smgr->addCameraSceneNode(0, core::vector3df(0, 50, -150), core::vector3df(0, 50, 0));
    cam->setNearValue(1.f);
    cam->setFarValue(10000.f);
    cam->setAspectRatio(0.5333f / 0.4f);
    cam->setFOV(2.f * std::atan(0.4f));

    // Its emitter loses the fraction of a particle each frame: the rate is raised until about N
    // are alive, as in the engine, before the frames are timed.
    std::vector<double> ms;
    double coverage = 0;
    int alive = 0;
    double pps = rate;
    for (int attempt = 0; attempt < 6; ++attempt)
    {
        const auto begin = std::chrono::steady_clock::now();
        while (dev->run() && std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count() < 2500.0)
        {
            drv->beginScene(true, true, video::SColor(0, 0, 0, 0));
            smgr->drawAll();
            drv->endScene();
        }
        alive = int(drv->getPrimitiveCountDrawn(0) / 2);
        if (alive >= n * 97 / 100 || alive == 0)
            break;
        pps *= double(n) / double(alive);
        em->setMinParticlesPerSecond(u32(pps));
        em->setMaxParticlesPerSecond(u32(pps));
    }
    bool first = true;
    while (ms.size() < size_t(frames) && dev->run())
    {
        auto t0 = std::chrono::steady_clock::now();
        drv->beginScene(true, true, video::SColor(0, 0, 0, 0));
        smgr->drawAll();
        glFinish();
        auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        if (first)
        {
            first = false;
            std::vector<unsigned char> px(size_t(W) * H * 3);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
            size_t d = 0;
            for (size_t i = 0; i < px.size(); i += 3)
                d += (px[i] | px[i + 1] | px[i + 2]) != 0;
            coverage = double(d) / double(size_t(W) * H);
        }
        drv->endScene();
        alive = int(drv->getPrimitiveCountDrawn(0) / 2);
    }
    std::sort(ms.begin(), ms.end());
    printf("irrlicht particles n=%d median_ms=%.4f alive=%d coverage=%.2f%%\n", n, ms.empty() ? 0.0 : ms[ms.size() / 2],
           alive, coverage * 100.0);
    em->drop();
    dev->drop();
    return 0;
}
