import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { LoadingScreen } from "@/components/ui/loading-placeholder";
import { ReadFailureScreen } from "@/components/ui/read-failure";
import { useLostFocusWatcher } from "@/components/ui/lost-focus";
import { usePets } from "@/lib/api/get-pets";
import { useSettings } from "@/lib/api/get-settings";
import { connectionKnown, getConnection, resolveConnection } from "@/lib/connection";
import { activeDemoBackend, isDemoActive } from "@/lib/demo-mode";
import { LinkConnecting } from "@/features/companion/components/link-connecting";
import { PairingNeeded } from "@/features/companion/components/pairing-needed";
import { DICTIONARIES, browserLocale, normaliseLocale } from "@/lib/i18n";
import { LanguageProvider } from "@/lib/i18n/language-context";
import {
  OPEN_LINK,
  checkLink,
  isLanCompanion,
  linkState,
  needsLinkCheck,
  startedUnreachable,
  type LinkState,
} from "@/lib/link-check";
import { readState } from "@/lib/react-query";
import { useTheme } from "@/lib/theme";
import { BottomBar } from "./components/bottom-bar";
import { DemoBanner } from "./components/demo-banner";
import { MobileHeader } from "./components/mobile-header";
import { MoreSheet } from "./components/more-sheet";
import { Sidebar } from "./components/sidebar";
import { StartRefused } from "./components/start-refused";
import { overlaySlots } from "./overlays";
import { DRAWN_WITHOUT_PETS, SCREENS, hasScreen, type ShellContext } from "./screens";
import { nextSelectedPetId } from "./selected-pet";
import { BOTTOM_BAR_TABS, NAV_TABS, initialTab, type TabId } from "./tabs";

const TOUR_DONE_KEY = "fernwhist_onboarding_done_v1";
const MORE_SHEET_IDS: readonly TabId[] = ["pets", "care", "diary", "finance", "diet-wiki", "calculators", "settings"];

function initialTourOpen(): boolean {
  if (typeof window === "undefined") return false;
  if (new URLSearchParams(window.location.search).get("embed") === "1") return false;
  if (isDemoActive()) return true;
  // A phone paired again comes on a new port, so a new origin whose storage has never seen the tour; a page
  // that could not learn what it is opens none either.
  if (isLanCompanion() || startedUnreachable()) return false;
  try {
    return window.localStorage.getItem(TOUR_DONE_KEY) !== "1";
  } catch {
    return true;
  }
}

function markTourDone(): void {
  if (isDemoActive()) return;
  try {
    window.localStorage.setItem(TOUR_DONE_KEY, "1");
  } catch {
    // Not remembered: the tour opens again next time.
  }
}

/**
 * A browser page first asks the server whether it will answer it, and draws the journal only then: a page
 * it refuses (no pairing code, or one of an ended session) says so instead of showing an empty journal. A
 * desktop window whose journal another program has open knows it from its connection, read before the first
 * render (main.tsx), and says so instead; a host that has not answered by then is waited for.
 */
export function App() {
  useTheme();
  const [refusal, setRefusal] = useState(() => getConnection().startRefusal);
  const [hostAnswered, setHostAnswered] = useState(connectionKnown);
  useEffect(() => {
    if (hostAnswered) return;
    let live = true;
    // A failed answer is left to the first API call, as at start.
    const answered = () => {
      if (!live) return;
      setRefusal(getConnection().startRefusal);
      setHostAnswered(true);
    };
    void resolveConnection().then(answered, answered);
    return () => {
      live = false;
    };
  }, [hostAnswered]);
  const [link, setLink] = useState<LinkState | null>(() => (needsLinkCheck() ? linkState() : OPEN_LINK));
  useEffect(() => {
    if (link) return;
    let live = true;
    void checkLink().then((state) => {
      if (live) setLink(state);
    });
    return () => {
      live = false;
    };
  }, [link]);

  if (refusal) {
    return (
      <LanguageProvider locale={refusal.locale}>
        <StartRefused dataDir={getConnection().dataDir} />
      </LanguageProvider>
    );
  }
  if (!hostAnswered || !link || link.kind !== "open") {
    const languages =
      typeof navigator === "undefined" ? [] : navigator.languages?.length ? navigator.languages : [navigator.language];
    return (
      <LanguageProvider locale={browserLocale(languages)}>
        {link && link.kind !== "open" ? <PairingNeeded reason={link.kind} /> : <LinkConnecting />}
      </LanguageProvider>
    );
  }
  return <Shell />;
}

function Shell() {
  useLostFocusWatcher();
  const [activeTab, setActiveTab] = useState<TabId>(() => initialTab(window.location.search, hasScreen));
  const [selectedPetId, setSelectedPetId] = useState<string | null>(null);
  const [moreOpen, setMoreOpen] = useState(false);
  const [tourOpen, setTourOpen] = useState(initialTourOpen);
  const [tourStep, setTourStep] = useState(0);

  const queryClient = useQueryClient();
  const settings = useSettings();
  const petsQuery = usePets();
  const pets = useMemo(() => petsQuery.data ?? [], [petsQuery.data]);
  const locale = normaliseLocale(settings.data?.locale);
  const dict = DICTIONARIES[locale];

  useEffect(() => {
    document.title = `${dict.app.name} — ${dict.app.subtitle}`;
  }, [dict]);

  // Drawn from the list at once, so that no screen is made for "no pet" in the render before the effect.
  const shownPetId = nextSelectedPetId(pets, selectedPetId);
  useEffect(() => {
    if (shownPetId !== selectedPetId) setSelectedPetId(shownPetId);
  }, [shownPetId, selectedPetId]);

  // The screens share one scroller: without this, a screen would open at the offset the one before was left at.
  const mainArea = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    if (mainArea.current) mainArea.current.scrollTop = 0;
  }, [activeTab]);

  const navigate = useCallback((tab: TabId) => {
    if (!hasScreen(tab)) return;
    setActiveTab(tab);
    setMoreOpen(false);
  }, []);

  const navTabs = NAV_TABS.filter((tab) => hasScreen(tab.id));
  const bottomTabs = BOTTOM_BAR_TABS.filter((tab) => hasScreen(tab.id));
  const moreTabs = navTabs.filter((tab) => MORE_SHEET_IDS.includes(tab.id));

  const Tour = overlaySlots.tour;
  const restartTour = Tour
    ? () => {
        setMoreOpen(false);
        setTourStep(0);
        setTourOpen(true);
      }
    : null;

  const pet = pets.find((p) => p.id === shownPetId) ?? null;
  const shell: ShellContext = { pet, pets, selectedPetId: shownPetId, onSelectPet: setSelectedPetId, onNavigate: navigate };
  const shownTab = SCREENS[activeTab] ? activeTab : "dashboard";
  const screen = SCREENS[shownTab];
  // Until the pet list answers, a screen drawn from it would read as "no pets yet": grey bars meanwhile, and the
  // reason when its read failed (no welcome to a first pet), until it is read again.
  const petsRead = readState(petsQuery);
  const needsPets = !DRAWN_WITHOUT_PETS.has(shownTab);
  const waitingForPets = petsRead.loading && needsPets;
  const petsFailure = !petsRead.answered && needsPets ? petsRead.failure : null;

  const resetDemo = useCallback(() => {
    activeDemoBackend()?.reset();
    setSelectedPetId(null);
    void queryClient.invalidateQueries();
  }, [queryClient]);

  const CompanionBanner = overlaySlots.companionBanner;
  const RestoreWaiting = overlaySlots.restoreWaiting;
  const QuickLog = overlaySlots.quickLog;
  const CompanionDisconnect = overlaySlots.companionDisconnect;
  const UpdateNotice = overlaySlots.updateNotice;
  const BackupReminder = overlaySlots.backupReminder;
  const BackupOutcome = overlaySlots.backupOutcome;

  return (
    <LanguageProvider locale={locale}>
      <div
        className="h-app print-static flex flex-col overflow-hidden bg-[#F8FAFC]"
        data-locale={locale}
        data-active-tab={activeTab}
      >
        {isDemoActive() && <DemoBanner onReset={resetDemo} />}
        {CompanionBanner && <CompanionBanner />}
        {/* The household at the desktop can mend its cause; a phone's visit cannot. */}
        {RestoreWaiting && !isLanCompanion() && <RestoreWaiting />}
        <div className="print-static flex min-h-0 flex-1 flex-col md:flex-row">
          <MobileHeader pets={pets} selectedPetId={shownPetId} onSelectPet={setSelectedPetId} onRestartTour={restartTour} />
          <Sidebar
            tabs={navTabs}
            activeTab={activeTab}
            onNavigate={navigate}
            pets={pets}
            selectedPetId={shownPetId}
            onSelectPet={setSelectedPetId}
            onRestartTour={restartTour}
          />
          <main
            ref={mainArea}
            className="print-static safe-main-pb min-h-0 flex-1 overflow-y-auto overflow-x-hidden px-3.5 pt-4 md:px-8 md:pt-7"
          >
            {waitingForPets ? (
              <LoadingScreen />
            ) : petsFailure !== null ? (
              <ReadFailureScreen reason={petsFailure} />
            ) : (
              screen?.(shell)
            )}
          </main>
        </div>
        <BottomBar
          tabs={bottomTabs}
          activeTab={activeTab}
          moreOpen={moreOpen}
          showMore={moreTabs.length > 0}
          onNavigate={navigate}
          onToggleMore={() => setMoreOpen((open) => !open)}
        />
        {moreOpen && <MoreSheet tabs={moreTabs} activeTab={activeTab} onNavigate={navigate} onClose={() => setMoreOpen(false)} />}
      </div>
      {QuickLog && <QuickLog pet={pet} />}
      {CompanionDisconnect && <CompanionDisconnect />}
      {Tour && (
        <Tour
          // A newcomer's tour waits for the journal's answer: a page that could not read it is no newcomer's.
          open={tourOpen && petsRead.answered}
          stepIndex={tourStep}
          demoMode={isDemoActive()}
          onStepChange={setTourStep}
          onNavigate={navigate}
          onFinish={() => {
            markTourDone();
            setTourOpen(false);
            setActiveTab("dashboard");
          }}
          onSkip={() => {
            markTourDone();
            setTourOpen(false);
          }}
        />
      )}
      {/* Both would sit over the tour's card and take its clicks: they wait until it closes. They stay mounted
          meanwhile, so that what the user dismissed stays dismissed. */}
      {UpdateNotice && <UpdateNotice hidden={tourOpen} />}
      {/* Its button would download the whole journal onto a phone, which a phone's visit does not ask for. */}
      {BackupReminder && !isLanCompanion() && <BackupReminder hidden={tourOpen} />}
      {BackupOutcome && <BackupOutcome hidden={tourOpen} />}
    </LanguageProvider>
  );
}
