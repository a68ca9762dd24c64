import { Bird, Bug, Cat, Dog, Fish, Leaf, Rabbit, Rat, Squirrel, Turtle, type LucideIcon } from "lucide-react";

const ICONS: Record<string, LucideIcon> = {
  cat: Cat,
  dog: Dog,
  rabbit: Rabbit,
  hamster: Rat,
  bird: Bird,
  turtle: Turtle,
  fish: Fish,
  small_mammal: Squirrel,
  insect: Bug,
};

function LizardIcon({ size }: { size: number }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.9}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d="M12 2.5c1.3 0 2.2 1 2.2 2.3 0 1-.5 1.7-1.1 2.2" />
      <path d="M12 2.5c-1.3 0-2.2 1-2.2 2.3 0 1 .5 1.7 1.1 2.2" />
      <path d="M10.9 7c-.6 2-.7 4.2-.2 6.3.4 1.6 1.2 2.8 1.3 4.3.1 1.7-.9 3-2.6 3.6" />
      <path d="M13.1 7c.6 2 .7 4.2.2 6.3-.3 1.3-.9 2.4-1.3 3.5" />
      <path d="M10.6 9.2 7.5 7.8 6.4 5.9" />
      <path d="M13.4 9.2l3.1-1.4 1.1-1.9" />
      <path d="M10.8 13.8l-3 1.6-.8 2.1" />
      <path d="M13.2 13.8l3 1.6.8 2.1" />
    </svg>
  );
}

export function SpeciesIcon({ species, size = 20 }: { species: string | null | undefined; size?: number }) {
  if (species === "reptile") return <LizardIcon size={size} />;
  const Icon = (species && ICONS[species]) || Leaf;
  return <Icon size={size} aria-hidden="true" />;
}
